#include "app/singleinstance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QVariant>

#include "platform/folders.h"

namespace {

constexpr char kLockFile[] = "Quillvex.lock";
constexpr QByteArrayView kShowRequest = "show\n";
// A request is one short line; a peer that sends more, or nothing for this
// long, is dropped.
constexpr qsizetype kMaxRequest = 64;
constexpr int kRequestTimeoutMs = 5000;

QString NameFor(const std::string& folder) {
  QString name = QString("Quillvex-%1-").arg(getuid());
  struct stat st;
  if (stat(folder.c_str(), &st) == 0)
    return name + QString("%1-%2").arg(st.st_dev, 0, 16).arg(st.st_ino, 0, 16);
  // A folder that cannot be looked at: its name stands for it.
  return name + QCryptographicHash::hash(QByteArray::fromStdString(folder), QCryptographicHash::Sha1).toHex().left(24);
}

}  // namespace

TSingleInstance::TSingleInstance(const std::string& folder, QObject* parent)
    : QObject(parent),
      lock_path_(QString::fromStdString(platform::ResolvePath(folder, kLockFile))),
      name_(NameFor(folder)),
      lock_(lock_path_) {
  // Stale only when the process the lock names has gone, however old the lock is.
  lock_.setStaleLockTime(0);
}

TSingleInstance::~TSingleInstance() = default;  // the lock goes with lock_

TSingleInstance::TStart TSingleInstance::Start() {
  if (lock_.tryLock(0)) {
    if (Listen()) return siFirst;
    // The lock was free but a copy of this folder listens (its lock file was
    // removed by hand): that copy is the one that runs.
    return Signal(ReachTimeoutMs) ? siSignalled : siFirst;
  }
  if (lock_.error() == QLockFile::LockFailedError)
    return Signal(ReachTimeoutMs) ? siSignalled : siUnreachable;
  // The folder cannot hold the lock file (read-only): the socket alone keeps
  // copies apart, as its name can be taken by one process only.
  if (Signal(0)) return siSignalled;
  if (Listen()) return siFirst;
  return Signal(ReachTimeoutMs) ? siSignalled : siFirst;
}

bool TSingleInstance::Listen() {
  auto server = std::make_unique<QLocalServer>(this);
  server->setSocketOptions(QLocalServer::AbstractNamespaceOption);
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
    socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    socket.connectToServer(name_);
    if (socket.waitForConnected(std::max(100, timeout_ms))) {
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
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(kRequestTimeoutMs, socket, [socket] {
      socket->abort();
      socket->deleteLater();
    });
    Read(socket);  // a request that came before the connection was taken
  }
}

void TSingleInstance::Read(QLocalSocket* socket) {
  QByteArray request = socket->property("request").toByteArray();
  request += socket->read(kMaxRequest + 1 - request.size());
  if (request.startsWith(kShowRequest)) {
    socket->abort();
    socket->deleteLater();
    if (OnShowRequested) OnShowRequested();
    return;
  }
  if (request.size() > kMaxRequest || request.contains('\n')) {  // not ours
    socket->abort();
    socket->deleteLater();
    return;
  }
  socket->setProperty("request", request);
}
