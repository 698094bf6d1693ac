// One copy per program folder and user: the lock, the request to show, a lock
// left by a copy that died, folders side by side, another user's listener and a
// flood of peers. The other copies are real processes (this test binary in a
// child mode, or a forked child that drops to another user) where it matters.
#include "app/singleinstance.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QLocalSocket>
#include <QTimer>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <iostream>

#include <gtest/gtest.h>

#include "children.h"
#include "folderwrites.h"
#include "qtwait.h"
#include "tempdir.h"

using apptest::Child;
using testsupport::Exists;
using testsupport::TempDir;
using testsupport::WaitUntil;

namespace {

// The copy in a child process (kChildCopy below): "listen" runs as the program does and prints a
// line for each request to show itself; "lock" only holds the lock, as a copy
// that hangs would.
std::unique_ptr<Child> StartCopy(const std::string& folder, const std::string& mode) {
  auto child = std::make_unique<Child>(
      std::vector<std::string>{std::filesystem::read_symlink("/proc/self/exe")},
      std::map<std::string, std::string>{{"QVX_INSTANCE_CHILD", folder}, {"QVX_INSTANCE_MODE", mode}});
  EXPECT_TRUE(WaitUntil([&] { return child->Output().find("ready\n") != std::string::npos || !child->Running(); },
                        30000));
  return child;
}

// A forked child that runs `body` (which answers true when it is set up), then
// waits to be killed; the test goes on once it is ready.
class Forked {
 public:
  explicit Forked(const std::function<bool()>& body) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const char ok = body() ? 'y' : 'n';
      (void)!write(fds[1], &ok, 1);
      for (;;) pause();
    }
    close(fds[1]);
    char c = 0;
    // The event loop runs meanwhile: the child may be talking to this process.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    WaitUntil([&] { return read(fds[0], &c, 1) == 1; });
    close(fds[0]);
    ready_ = c == 'y';
  }
  ~Forked() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool Ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

bool DropToNobody() { return setgid(65534) == 0 && setuid(65534) == 0; }

// A listening socket of uid 65534 at `path` ("@" first for the abstract namespace).
bool ListenAsNobody(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string name = path;
  if (name[0] == '@') name[0] = '\0';
  if (name.size() >= sizeof addr.sun_path) return false;
  memcpy(addr.sun_path, name.data(), name.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  // Bound while still root (where the path is), listening as the other user:
  // the peer credentials are those of listen().
  return fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), offsetof(sockaddr_un, sun_path) + name.size()) == 0 &&
         DropToNobody() && listen(fd, 8) == 0;
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

// The copy in a child process runs here, before any test, when the variable
// names its folder; it ends when the test kills it.
[[maybe_unused]] const bool kChildCopy = [] {
  const char* folder = std::getenv("QVX_INSTANCE_CHILD");
  if (!folder) return false;
  const std::string mode = std::getenv("QVX_INSTANCE_MODE");
  int argc = 1;
  char name[] = "instance_tests";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  TSingleInstance instance(folder);
  if (mode == "ask") {
    // A later start, as a process of its own: its answer, then it ends.
    std::cout << "start " << instance.Start() << std::endl;
    _exit(0);
  }
  if (mode == "lock") {
    const int fd = open(instance.LockFileName().toLocal8Bit().constData(), O_RDWR | O_CREAT, 0600);
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) _exit(1);
  } else {
    instance.OnShowRequested = [] { std::cout << "show" << std::endl; };
    if (instance.Start() != TSingleInstance::siFirst) _exit(1);
  }
  std::cout << "ready" << std::endl;
  app.exec();
  _exit(0);
}();

TEST(SingleInstance, OneCopyPerFolderAndFoldersSideBySide) {
  TempDir a, b;
  std::filesystem::create_directory_symlink(a.path(), b / "to-a");
  TSingleInstance first(a.path());
  int shows = 0;
  first.OnShowRequested = [&] { ++shows; };
  ASSERT_EQ(first.Start(), TSingleInstance::siFirst);
  // The lock and the socket live where only this user may enter.
  struct stat st;
  ASSERT_EQ(stat(first.LockFileName().toLocal8Bit().constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(TSingleInstance::PrivateFolderFor(a.path()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  {
    // A later start in the same folder, by any path: asked, ends, writes nothing.
    testsupport::FolderWrites writes(a.path());
    EXPECT_EQ(TSingleInstance(a.path()).Start(), TSingleInstance::siSignalled);
    EXPECT_EQ(TSingleInstance(b / "to-a/").Start(), TSingleInstance::siSignalled);
    EXPECT_TRUE(WaitUntil([&] { return shows == 2; }));
    EXPECT_EQ(writes.Take(), 0);
  }
  // Another folder is another installation.
  TSingleInstance other(b.path());
  EXPECT_EQ(other.Start(), TSingleInstance::siFirst);
  EXPECT_NE(other.ServerName(), first.ServerName());
  QApplication::processEvents();
  EXPECT_EQ(shows, 2);
}

TEST(SingleInstance, TheLockGoesWithTheCopyThatEnds) {
  TempDir a;
  {
    TSingleInstance first(a.path());
    ASSERT_EQ(first.Start(), TSingleInstance::siFirst);
  }
  TSingleInstance again(a.path());
  EXPECT_EQ(again.Start(), TSingleInstance::siFirst);
}

TEST(SingleInstance, AnotherProcessIsAskedAndItsLockIsTakenOverAfterItDied) {
  TempDir a;
  std::unique_ptr<Child> copy = StartCopy(a.path(), "listen");
  ASSERT_TRUE(copy->Running()) << copy->Output();
  EXPECT_EQ(TSingleInstance(a.path()).Start(), TSingleInstance::siSignalled);
  EXPECT_TRUE(WaitUntil([&] { return Count(copy->Output(), "show\n") == 1; }));

  copy->Kill();  // SIGKILL: its socket file stays, nobody listening on it
  TSingleInstance next(a.path());
  EXPECT_EQ(next.Start(), TSingleInstance::siFirst);
  int shows = 0;
  next.OnShowRequested = [&] { ++shows; };
  EXPECT_EQ(TSingleInstance(a.path()).Start(), TSingleInstance::siSignalled);
  EXPECT_TRUE(WaitUntil([&] { return shows == 1; }));
}

TEST(SingleInstance, ACopyThatTakesNoRequestsIsUnreachable) {
  TempDir a;
  std::unique_ptr<Child> copy = StartCopy(a.path(), "lock");
  ASSERT_TRUE(copy->Running()) << copy->Output();
  TSingleInstance later(a.path());
  later.ReachTimeoutMs = 200;
  EXPECT_EQ(later.Start(), TSingleInstance::siUnreachable);
}

// A program folder nobody may write (here a file stands where the folder
// should be, which holds for root too): the user's runtime folder keeps the
// lock and the socket.
TEST(SingleInstance, AProgramFolderThatCannotBeWrittenUsesTheRuntimeFolder) {
  TempDir a, runtime;
  chmod(runtime.path().c_str(), 0700);
  testsupport::WriteFile(a / "file", "x");
  const std::string folder = a / "file/";
  qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.path()));
  EXPECT_EQ(TSingleInstance::PrivateFolderFor(folder), runtime.path() + (runtime.path().back() == '/' ? "" : "/"));
  TSingleInstance first(folder);
  int shows = 0;
  first.OnShowRequested = [&] { ++shows; };
  ASSERT_EQ(first.Start(), TSingleInstance::siFirst);
  EXPECT_EQ(TSingleInstance(folder).Start(), TSingleInstance::siSignalled);
  EXPECT_TRUE(WaitUntil([&] { return shows == 1; }));
  // A runtime folder others may enter is not used.
  chmod(runtime.path().c_str(), 0755);
  EXPECT_NE(TSingleInstance::PrivateFolderFor(a.path()).rfind(runtime.path(), 0), 0u);
  qunsetenv("XDG_RUNTIME_DIR");
}

// Whatever peers send, the copy only ever answers a whole request.
TEST(SingleInstance, OtherTrafficOnTheSocketIsDropped) {
  TempDir a;
  TSingleInstance first(a.path());
  int shows = 0;
  first.OnShowRequested = [&] { ++shows; };
  ASSERT_EQ(first.Start(), TSingleInstance::siFirst);
  std::vector<std::unique_ptr<QLocalSocket>> peers;
  for (const QByteArray& bytes : {QByteArray("hello\n"), QByteArray(4096, 's'), QByteArray("sho")}) {
    peers.push_back(std::make_unique<QLocalSocket>());
    peers.back()->connectToServer(first.ServerName());
    ASSERT_TRUE(peers.back()->waitForConnected(1000));
    peers.back()->write(bytes);
    peers.back()->waitForBytesWritten(1000);
  }
  // "sho" waits for more until its peer leaves; the others are dropped at once.
  peers.back()->disconnectFromServer();
  EXPECT_TRUE(WaitUntil([&] {
    for (const auto& p : peers)
      if (p->state() != QLocalSocket::UnconnectedState) return false;
    return first.Peers() == 0;
  }));
  EXPECT_EQ(shows, 0);
  EXPECT_EQ(TSingleInstance(a.path()).Start(), TSingleInstance::siSignalled);
  EXPECT_TRUE(WaitUntil([&] { return shows == 1; }));
}

// Another user can neither pose as the running copy (on the abstract name the
// address once had, or on this user's socket with the lock held) nor keep a
// start from running: it is not asked, and this copy runs.
TEST(SingleInstance, AnotherUsersListenerIsIgnored) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  TempDir a;
  struct stat st;
  ASSERT_EQ(stat(a.path().c_str(), &st), 0);
  char old_name[128];
  snprintf(old_name, sizeof old_name, "@Quillvex-%u-%lx-%lx", geteuid(), static_cast<unsigned long>(st.st_dev),
           static_cast<unsigned long>(st.st_ino));
  Forked abstract([&] { return ListenAsNobody(old_name); });
  ASSERT_TRUE(abstract.Ready());
  {
    TSingleInstance first(a.path());
    EXPECT_EQ(first.Start(), TSingleInstance::siFirst);
  }

  const TSingleInstance names(a.path());
  const std::string lock = names.LockFileName().toStdString(), socket = names.ServerName().toStdString();
  Forked squatter([&] {
    const int fd = open(lock.c_str(), O_RDWR | O_CREAT, 0600);
    return fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 && ListenAsNobody(socket);
  });
  ASSERT_TRUE(squatter.Ready());
  TSingleInstance first(a.path());
  first.ReachTimeoutMs = 200;
  int shows = 0;
  first.OnShowRequested = [&] { ++shows; };
  EXPECT_EQ(first.Start(), TSingleInstance::siFirst);
  // It took the address over: the next start of this user finds it.
  EXPECT_EQ(TSingleInstance(a.path()).Start(), TSingleInstance::siSignalled);
  EXPECT_TRUE(WaitUntil([&] { return shows == 1; }));
}

// Peers that connect and send nothing hold at most a few descriptors, and a
// start asking to be shown gets through while they stay connected.
TEST(SingleInstance, AFloodOfSilentPeersKeepsTheListener) {
  TempDir a;
  TSingleInstance first(a.path());
  int shows = 0;
  first.OnShowRequested = [&] { ++shows; };
  ASSERT_EQ(first.Start(), TSingleInstance::siFirst);
  const std::string socket = first.ServerName().toStdString();
  int most = 0;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] { most = std::max(most, first.Peers()); });
  watch.start(1);
  Forked flood([&] {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, socket.data(), socket.size());
    for (int i = 0; i < 600; ++i) {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
    }
    return true;
  });
  ASSERT_TRUE(flood.Ready());
  // A later start in a process of its own, as it would be: this one keeps
  // accepting meanwhile.
  Child later({std::filesystem::read_symlink("/proc/self/exe")},
              {{"QVX_INSTANCE_CHILD", a.path()}, {"QVX_INSTANCE_MODE", "ask"}});
  EXPECT_TRUE(WaitUntil([&] { return !later.Running(); }));
  EXPECT_EQ(later.Output(), "start " + std::to_string(TSingleInstance::siSignalled) + "\n");
  EXPECT_TRUE(WaitUntil([&] { return shows == 1; }));
  EXPECT_LE(most, TSingleInstance::kMaxPeers);
  EXPECT_LE(first.Peers(), TSingleInstance::kMaxPeers);
}
