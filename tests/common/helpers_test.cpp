/*
 * Tests for the shared helpers: splitting and replacing text, deleting folders, the program's own
 * folder and version, and ending processes by the path of their program. The process tests copy
 * /bin/sleep to chosen paths, start each copy detached, wait until it runs that file, then end it
 * by path. Alive uses signal 0 to ask whether a pid still exists, and WaitGone polls that until
 * the process is gone.
 */
#include "common/helpers.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/process.h"
#include "tempdir.h"
#include "wait.h"

using testsupport::TempDir;
using testsupport::WriteFile;
using Fields = std::vector<std::string>;

// An empty last field is dropped but an empty first field is kept, and blanks around fields are
// trimmed.
TEST(SplitText, Table) {
  struct Case {
    std::string text, delim;
    Fields fields;
  } cases[] = {
      {"1.2.3.4", ".", {"1", "2", "3", "4"}},
      {"1..2", ".", {"1", "", "2"}},
      {"1.2.", ".", {"1", "2"}},       // no empty last field
      {".1", ".", {"", "1"}},          // empty first field
      {"", ".", {}},
      {" a , b ", ",", {"a", "b"}},
      {"a--b", "--", {"a", "b"}},      // delimiter of several bytes
  };
  for (const Case& c : cases) {
    // The vector starts with "stale", so an equal result shows that SplitText replaces the
    // contents and does not append.
    Fields out{"stale"};
    SplitText(c.text, c.delim, out);
    EXPECT_EQ(out, c.fields) << '"' << c.text << '"';
  }
}

TEST(SplitPair, Table) {
  struct Case {
    std::string text, left, right;
  } cases[] = {{"name = value", "name", "value"}, {"flag", "flag", ""}, {"a=b=c", "a", "b=c"}};
  for (const Case& c : cases) {
    std::string l, r;
    // The text is split at the first separator only, with blanks trimmed; with no separator the
    // whole text is the left side and the right side is empty.
    SplitPair(c.text, '=', l, r);
    EXPECT_EQ(l, c.left);
    EXPECT_EQ(r, c.right);
  }
}

TEST(TextHelpers, ReplaceFirstAndFirstFoundPos) {
  EXPECT_EQ(ReplaceFirst("aXbXc", "X", "--"), "a--bXc");
  EXPECT_EQ(ReplaceFirst("abc", "", "--"), "abc");
  EXPECT_EQ(ReplaceFirst("abc", "z", "--"), "abc");
  // Zero counts as not found: (0,7,0) gives 7, (5,7,0) gives 5, and all zeros give 0.
  EXPECT_EQ(FirstFoundPos(0, 7, 0), 7);
  EXPECT_EQ(FirstFoundPos(5, 7, 0), 5);
  EXPECT_EQ(FirstFoundPos(9, 0, 0), 9);
  EXPECT_EQ(FirstFoundPos(0, 0, 0), 0);
}

TEST(DeleteFolder, WithAndWithoutTrailingSeparator) {
  TempDir dir;
  // The file is written again on each pass, so both "Update" and "Update/" must delete a full
  // folder.
  for (std::string suffix : {"", "/"}) {
    WriteFile(dir / "Update/sub/a.txt", "x");
    EXPECT_TRUE(DeleteFolder(dir / ("Update" + suffix)));
    EXPECT_FALSE(testsupport::Exists(dir / "Update"));
  }
  // Deleting a folder that is not there returns false.
  EXPECT_FALSE(DeleteFolder(dir / "Update"));  // nothing to delete
}

TEST(SystemHelpers, AppPathAndVersion) {
  EXPECT_EQ(GetAppPath(), testsupport::BinaryFolder());
  EXPECT_EQ(GetFileVersionText("/proc/self/exe"), "1.0.0.1");
  EXPECT_EQ(GetFileVersionText("/bin/sh"), "");
}

namespace {

bool Alive(pid_t pid) { return kill(pid, 0) == 0; }

bool WaitGone(pid_t pid) { return testsupport::WaitFor([pid] { return !Alive(pid); }); }

}  // namespace

TEST(KillProcessByPath, EndsTheCopyFromThatPathOnly) {
  TempDir dir;
  std::filesystem::create_directories(dir / "Here");
  std::filesystem::create_directories(dir / "There");
  std::filesystem::copy_file("/bin/sleep", dir / "Here/Prog");
  std::filesystem::copy_file("/bin/sleep", dir / "There/Prog");
  pid_t here = 0, there = 0;
  ASSERT_TRUE(platform::StartDetached(dir / "Here/Prog", {"30"}, &here));
  ASSERT_TRUE(platform::StartDetached(dir / "There/Prog", {"30"}, &there));
  ASSERT_TRUE(testsupport::WaitExec(here, dir / "Here/Prog"));
  ASSERT_TRUE(testsupport::WaitExec(there, dir / "There/Prog"));

  // The path is matched without regard to letter case, and only the copy started from Here is
  // ended.
  KillProcessByPath(dir / "HERE/prog");  // other letter case
  EXPECT_TRUE(WaitGone(here));
  EXPECT_TRUE(Alive(there));
  // The process list never includes the calling process.
  for (const auto& p : platform::ListProcesses()) EXPECT_NE(p.pid, getpid());  // never the caller itself
  kill(there, SIGKILL);
  EXPECT_TRUE(WaitGone(there));
}

// An update installs a program by renaming the new file over it: the running copy
// then runs a file with no name left, and /proc shows "… (deleted)".
TEST(KillProcessByPath, EndsACopyWhoseFileWasReplacedOrDeleted) {
  TempDir dir;
  struct Case {
    const char* what;
    std::function<void(const std::string& prog)> change;
  } cases[] = {
      {"replaced by rename", [&](const std::string& prog) {
         std::filesystem::copy_file("/bin/sleep", dir / "new");
         std::filesystem::rename(dir / "new", prog);
       }},
      {"deleted", [](const std::string& prog) { std::filesystem::remove(prog); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::copy_file("/bin/sleep", dir / "Prog", std::filesystem::copy_options::overwrite_existing);
    pid_t pid = 0;
    ASSERT_TRUE(platform::StartDetached(dir / "Prog", {"30"}, &pid));
    ASSERT_TRUE(testsupport::WaitExec(pid, dir / "Prog"));
    // After the change the running copy's file has no name left, yet ending by the old path still
    // reaches it.
    c.change(dir / "Prog");
    KillProcessByPath(dir / "Prog");
    EXPECT_TRUE(WaitGone(pid));
    // A copy that survived is ended here so the next case starts from a fresh file.
    if (Alive(pid)) kill(pid, SIGKILL);
  }
  // A program whose name really ends in " (deleted)" is not that other program.
  std::filesystem::copy_file("/bin/sleep", dir / "Prog (deleted)");
  pid_t named = 0;
  ASSERT_TRUE(platform::StartDetached(dir / "Prog (deleted)", {"30"}, &named));
  ASSERT_TRUE(testsupport::WaitExec(named, dir / "Prog (deleted)"));
  // A program that really is named "Prog (deleted)" must survive when Prog is ended.
  KillProcessByPath(dir / "Prog");
  EXPECT_TRUE(Alive(named));
  kill(named, SIGKILL);
  EXPECT_TRUE(WaitGone(named));
}
