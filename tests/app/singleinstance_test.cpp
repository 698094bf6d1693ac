// One copy per program folder: the lock, the request to show, a lock left by a
// copy that died, folders side by side. The other copies are real processes
// (this test binary in a child mode) where it matters.
#include "app/singleinstance.h"

#include <unistd.h>

#include <QApplication>
#include <QLocalSocket>
#include <QLockFile>

#include <cstdlib>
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
// line for each request to show itself; "lock" only holds the lock file, as a
// copy that takes no requests (another user's) would.
std::unique_ptr<Child> StartCopy(const std::string& folder, const std::string& mode) {
  auto child = std::make_unique<Child>(
      std::vector<std::string>{std::filesystem::read_symlink("/proc/self/exe")},
      std::map<std::string, std::string>{{"QVX_INSTANCE_CHILD", folder}, {"QVX_INSTANCE_MODE", mode}});
  EXPECT_TRUE(WaitUntil([&] { return child->Output().find("ready\n") != std::string::npos || !child->Running(); },
                        30000));
  return child;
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
  QLockFile lock_only(QString::fromStdString(std::string(folder) + "Quillvex.lock"));
  TSingleInstance instance(folder);
  if (mode == "lock") {
    if (!lock_only.tryLock(0)) _exit(1);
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
  EXPECT_TRUE(Exists(a / "Quillvex.lock"));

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
  EXPECT_FALSE(Exists(a / "Quillvex.lock"));
  TSingleInstance again(a.path());
  EXPECT_EQ(again.Start(), TSingleInstance::siFirst);
}

TEST(SingleInstance, AnotherProcessIsAskedAndItsLockIsTakenOverAfterItDied) {
  TempDir a;
  std::unique_ptr<Child> copy = StartCopy(a.path(), "listen");
  ASSERT_TRUE(copy->Running()) << copy->Output();
  EXPECT_EQ(TSingleInstance(a.path()).Start(), TSingleInstance::siSignalled);
  EXPECT_TRUE(WaitUntil([&] { return Count(copy->Output(), "show\n") == 1; }));

  copy->Kill();  // SIGKILL: the lock file stays, naming a process that is gone
  ASSERT_TRUE(Exists(a / "Quillvex.lock"));
  TSingleInstance next(a.path());
  EXPECT_EQ(next.Start(), TSingleInstance::siFirst);
  EXPECT_EQ(QLockFile(next.LockFileName()).tryLock(0), false);  // held again
}

TEST(SingleInstance, ACopyThatTakesNoRequestsIsUnreachable) {
  TempDir a;
  std::unique_ptr<Child> copy = StartCopy(a.path(), "lock");
  ASSERT_TRUE(copy->Running()) << copy->Output();
  TSingleInstance later(a.path());
  later.ReachTimeoutMs = 200;
  EXPECT_EQ(later.Start(), TSingleInstance::siUnreachable);
}

// A folder that cannot hold the lock file (read-only; here a file stands where
// the folder should be, which holds for root too): the socket alone keeps a
// second copy from running.
TEST(SingleInstance, WithoutALockFileTheSocketKeepsCopiesApart) {
  TempDir a;
  testsupport::WriteFile(a / "file", "x");
  const std::string folder = a / "file/";
  TSingleInstance first(folder);
  int shows = 0;
  first.OnShowRequested = [&] { ++shows; };
  ASSERT_EQ(first.Start(), TSingleInstance::siFirst);
  EXPECT_EQ(TSingleInstance(folder).Start(), TSingleInstance::siSignalled);
  EXPECT_TRUE(WaitUntil([&] { return shows == 1; }));
}

// Whatever peers send, the copy only ever answers a whole request.
TEST(SingleInstance, OtherTrafficOnTheSocketIsDropped) {
  TempDir a;
  TSingleInstance first(a.path());
  int shows = 0;
  first.OnShowRequested = [&] { ++shows; };
  ASSERT_EQ(first.Start(), TSingleInstance::siFirst);
  for (const QByteArray& bytes : {QByteArray("hello\n"), QByteArray(4096, 's'), QByteArray("sho")}) {
    QLocalSocket peer;
    peer.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    peer.connectToServer(first.ServerName());
    ASSERT_TRUE(peer.waitForConnected(1000));
    peer.write(bytes);
    peer.waitForBytesWritten(1000);
    QApplication::processEvents();
    peer.disconnectFromServer();
  }
  EXPECT_EQ(TSingleInstance(a.path()).Start(), TSingleInstance::siSignalled);
  EXPECT_TRUE(WaitUntil([&] { return shows == 1; }));
  WaitUntil([] { return false; }, 200);
  EXPECT_EQ(shows, 1);
}
