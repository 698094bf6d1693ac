#include "app/singleinstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QVariant>

#include "common/log.h"

namespace {

constexpr QByteArrayView kShowRequest = "show\n";
// A request is one short line; a peer that sends more, or nothing in time, is
// dropped.
constexpr qsizetype kMaxRequest = 64;

// A folder of this user that nobody else may enter (and not a link to one).
bool IsPrivateFolder(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

std::string WithSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

// The user and the folder, as one name.
QString NameFor(const std::string& folder) {
  QString name = QString("Quillvex-%1-").arg(geteuid());
  struct stat st;
  if (stat(folder.c_str(), &st) == 0)
    return name + QString("%1-%2").arg(st.st_dev, 0, 16).arg(st.st_ino, 0, 16);
  // A folder that cannot be looked at: its name stands for it.
  return name + QCryptographicHash::hash(QByteArray::fromStdString(folder), QCryptographicHash::Sha1).toHex().left(24);
}

}  // namespace

bool PeerIsThisUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return fd >= 0 && getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred &&
         cred.uid == geteuid();
}

std::string TSingleInstance::PrivateFolderFor(const std::string& folder) {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/' && IsPrivateFolder(runtime))
    return WithSlash(runtime);
  const std::string own = WithSlash(folder) + ".quillvex-" + std::to_string(geteuid());
  mkdir(own.c_str(), 0700);  // may exist already; checked as it is
  return IsPrivateFolder(own) ? own + "/" : std::string();
}

TSingleInstance::TSingleInstance(const std::string& folder, const std::string& private_folder) {
  const std::string where = private_folder.empty() ? PrivateFolderFor(folder) : WithSlash(private_folder);
  if (where.empty()) return;
  const QString base = QString::fromStdString(where) + NameFor(folder);
  name_ = base + ".socket";
  lock_path_ = base + ".lock";
}

TSingleInstance::~TSingleInstance() {
  if (server_) server_->close();  // removes the socket file while the lock is still held
  if (lock_fd_ >= 0) close(lock_fd_);
}

TSingleInstance::TStart TSingleInstance::Start() {
  if (lock_path_.isEmpty()) {
    // Nowhere private to keep the lock: running two copies beats not running.
    WriteLog("无法确保只运行一个Quillvex：没有只属于当前用户的文件夹");
    return siFirst;
  }
  lock_fd_ = open(lock_path_.toLocal8Bit().constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd_ < 0) {
    WriteLog("无法确保只运行一个Quillvex：无法打开锁文件：" + lock_path_.toLocal8Bit().toStdString());
    return siFirst;
  }
  int rc;
  while ((rc = flock(lock_fd_, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (rc == 0 || errno != EWOULDBLOCK) {
    if (!Listen()) WriteLog("无法监听：" + name_.toLocal8Bit().toStdString());
    return siFirst;
  }
  close(lock_fd_);
  lock_fd_ = -1;
  if (Signal(ReachTimeoutMs)) return siSignalled;
  // The holder is of this user (nobody else may enter the folder) unless the
  // socket answers for somebody else: then it is not ours and the start goes on.
  QLocalSocket probe;
  probe.connectToServer(name_);
  if (probe.waitForConnected(100) && !PeerIsThisUser(static_cast<int>(probe.socketDescriptor()))) {
    probe.abort();
    WriteLog("忽略其他用户的Quillvex：" + name_.toLocal8Bit().toStdString());
    // The address is this user's folder's: it is taken back.
    if (!Listen()) WriteLog("无法监听：" + name_.toLocal8Bit().toStdString());
    return siFirst;
  }
  return siUnreachable;
}

bool TSingleInstance::Listen() {
  // What a copy that died left; the lock says that no copy of ours listens now.
  QLocalServer::removeServer(name_);
  auto server = std::make_unique<QLocalServer>(this);
  server->setSocketOptions(QLocalServer::UserAccessOption);
  server->setMaxPendingConnections(kMaxPeers);
  if (!server->listen(name_)) return false;
  server_ = server.release();
  connect(server_, &QLocalServer::newConnection, this, &TSingleInstance::Accept);
  return true;
}

bool TSingleInstance::Signal(int timeout_ms) {
  QElapsedTimer waited;
  waited.start();
  for (;;) {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (socket.waitForConnected(std::max(100, timeout_ms))) {
      // Only a copy of this user is asked.
      if (!PeerIsThisUser(static_cast<int>(socket.socketDescriptor()))) return false;
      // The request waits in the socket until the running copy reads it, even
      // while that copy is busy (its update check): no answer is awaited.
      socket.write(kShowRequest.data(), kShowRequest.size());
      const bool sent = socket.waitForBytesWritten(1000) || socket.bytesToWrite() == 0;
      socket.disconnectFromServer();
      return sent;
    }
    if (waited.elapsed() >= timeout_ms) return false;
    QThread::msleep(20);
  }
}

void TSingleInstance::Accept() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    if (!PeerIsThisUser(static_cast<int>(socket->socketDescriptor()))) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    ++peers_;
    socket->setProperty("open", true);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] { Drop(socket); });
    QTimer::singleShot(RequestTimeoutMs, socket, [this, socket] { Drop(socket); });
    Read(socket);  // a request that came before the connection was taken
    if (peers_ > kMaxPeers) {
      // Full: the oldest peer that is still silent makes room. A copy asking to
      // be shown sends its request at once, so it is not the one dropped.
      for (QLocalSocket* other : server_->findChildren<QLocalSocket*>()) {
        if (other != socket && other->property("open").toBool()) {
          Drop(other);
          break;
        }
      }
    }
  }
}

void TSingleInstance::Drop(QLocalSocket* socket) {
  if (!socket->property("open").toBool()) return;
  socket->setProperty("open", false);
  --peers_;
  socket->abort();
  socket->deleteLater();
}

void TSingleInstance::Read(QLocalSocket* socket) {
  if (!socket->property("open").toBool()) return;
  QByteArray request = socket->property("request").toByteArray();
  request += socket->read(kMaxRequest + 1 - request.size());
  if (request.startsWith(kShowRequest)) {
    Drop(socket);
    if (OnShowRequested) OnShowRequested();
    return;
  }
  if (request.size() > kMaxRequest || request.contains('\n')) {  // not ours
    Drop(socket);
    return;
  }
  socket->setProperty("request", request);
}
