// Desktop entries checked by the desktop's own tools: desktop-file-validate reads
// them, and GLib's launcher (gio launch) runs their Exec line.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/autostart.h"
#include "tempdir.h"

using namespace platform;
using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Passed to posix_spawnp so child tools inherit the current environment, including the XDG
// variables that SetUp sets.
extern char** environ;

namespace {

// Runs a program without a shell; its exit status, or -1 when it did not run.
int RunTool(const std::vector<std::string>& argv) {
  // posix_spawnp takes a null-terminated array of char*. The strings belong to the caller's argv,
  // so the pointers stay valid until the child has been spawned.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard output goes to /dev/null to keep tool chatter out of the test log, while standard
  // error still shows.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  // A child ended by a signal also yields -1, the same as one that never ran.
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The shell's command -v exits with 0 only when the tool is found on PATH.
bool Have(const char* tool) { return RunTool({"sh", "-c", std::string("command -v ") + tool}) == 0; }

// A program that leaves `word` in `marker` when it runs.
void WriteProgram(const std::string& path, const std::string& marker, const std::string& word) {
  WriteFile(path, "#!/bin/sh\necho " + word + " > '" + marker + "'\n");
  chmod(path.c_str(), 0755);
}

// gio launch may return before the launched program has written anything. The redirection creates
// the file before echo fills it, so an empty file still counts as not ready. Polls every 20 ms for
// up to 10 s.
bool WaitForFile(const std::string& path) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!Exists(path) || ReadFile(path).empty()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class DesktopEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetUp redirects the XDG variables into the temporary home, so the entries written by the
    // tests land there and not in the real user folders.
    if (!Have("desktop-file-validate") || !Have("gio")) GTEST_SKIP() << "desktop-file-utils or gio missing";
    setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
  }
  TempDir home_;
};

}  // namespace

TEST(DesktopExec, QuotingFollowsTheDesktopEntryRules) {
  struct Case {
    const char* path;
    const char* exec;
  } cases[] = {
      {"/opt/q/Quillvex", R"("/opt/q/Quillvex")"},
      {"/opt/my q/Quillvex", R"("/opt/my q/Quillvex")"},
      // '%' is doubled; '\' is escaped for the quoting, then again as a string value.
      {"/opt/100%/Quillvex", R"("/opt/100%%/Quillvex")"},
      {"/opt/a\\b/Quillvex", R"("/opt/a\\\\b/Quillvex")"},
      {"/opt/\"$`/Quillvex", R"("/opt/\\"\\$\\`/Quillvex")"},
      {"/opt/a\nb/Quillvex", R"("/opt/a\nb/Quillvex")"},
  };
  // For "/opt/a\b", the quoting turns the backslash into two, and escaping the string value
  // doubles each of those, giving four backslashes in the file.
  for (const Case& c : cases) EXPECT_EQ(DesktopExecValue(c.path), c.exec) << c.path;
}

// The autostart and the menu entry for folders with awkward names: valid, and
// their Exec runs the program in that folder.
TEST_F(DesktopEntryTest, EntriesAreValidAndRunTheProgram) {
  // Each folder name holds characters that the Exec quoting rules treat specially: %, backslash,
  // double quote, $, backtick, tab and newline.
  const char* folders[] = {"my dir %1 \\ q", "quote \" dollar $ tick ` x", "tab\tand\nline"};
  int n = 0;
  for (const char* folder : folders) {
    SCOPED_TRACE(folder);
    // A separate numbered apps folder per case keeps programs from earlier cases out of the way.
    const std::string dir = home_ / ("apps" + std::to_string(n++)) + "/" + folder;
    const std::string exe = dir + "/Quillvex";
    const std::string marker = home_ / "marker";
    std::filesystem::remove(marker);
    WriteProgram(exe, marker, "program");
    // GLib looks for the program before it expands field codes ("%%" to "%"), so
    // the unexpanded name must exist too: a decoy there shows which one runs.
    std::string unexpanded = dir;
    // For example, "my dir %1" becomes "my dir %%1". Stepping by 2 moves past the inserted % and
    // the original one, so each % is doubled exactly once.
    for (size_t at = 0; (at = unexpanded.find('%', at)) != std::string::npos; at += 2) unexpanded.insert(at, "%");
    if (unexpanded != dir) WriteProgram(unexpanded + "/Quillvex", marker, "decoy");

    for (bool autostart : {true, false}) {
      // Removing the marker before each launch stops the menu-entry run from passing on the file
      // the autostart run left.
      std::filesystem::remove(marker);
      std::string entry;
      if (autostart) {
        ASSERT_TRUE(WriteAutostartEntry("Quillvex", exe));
        entry = AutostartEntryPath("Quillvex");
      } else {
        ASSERT_TRUE(UpdateApplicationEntry("Quillvex", exe, "quillvex"));
        entry = ApplicationEntryPath("Quillvex");
      }
      EXPECT_EQ(RunTool({"desktop-file-validate", entry}), 0) << ReadFile(entry);
      ASSERT_EQ(RunTool({"gio", "launch", entry}), 0) << ReadFile(entry);
      ASSERT_TRUE(WaitForFile(marker));
      // echo adds a newline. A run of the decoy would leave "decoy\n" instead.
      EXPECT_EQ(ReadFile(marker), "program\n") << ReadFile(entry);
    }
  }
}

TEST_F(DesktopEntryTest, MenuEntryIsRewrittenOnlyForAnotherFolder) {
  const std::string path = home_ / "data/applications/Quillvex.desktop";
  EXPECT_EQ(ApplicationEntryPath("Quillvex"), path);
  bool changed = false;
  // The changed flag reports whether the file was rewritten. The first write creates the entry, so
  // it is true.
  ASSERT_TRUE(UpdateApplicationEntry("Quillvex", "/opt/a/Quillvex", "quillvex", &changed));
  EXPECT_TRUE(changed);
  const std::string text = ReadFile(path);
  for (const char* key : {"Name=Quillvex\n", "Name[zh_CN]=", "Comment=", "Icon=quillvex\n", "Categories=",
                          "StartupWMClass=Quillvex\n", "Exec=\"/opt/a/Quillvex\"\n"})
    EXPECT_NE(text.find(key), std::string::npos) << key;
  // The same folder again leaves the file as it was, while a new folder rewrites its Exec line.
  ASSERT_TRUE(UpdateApplicationEntry("Quillvex", "/opt/a/Quillvex", "quillvex", &changed));
  EXPECT_FALSE(changed);
  ASSERT_TRUE(UpdateApplicationEntry("Quillvex", "/opt/b/Quillvex", "quillvex", &changed));
  EXPECT_TRUE(changed);
  EXPECT_NE(ReadFile(path).find("Exec=\"/opt/b/Quillvex\"\n"), std::string::npos);
}

TEST(Autostart, EntryUnderXdgConfigHomeComesAndGoes) {
  TempDir dir;
  // This test sets XDG_CONFIG_HOME itself rather than using the fixture, so it runs even without
  // desktop-file-validate or gio.
  setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  EXPECT_EQ(AutostartEntryPath("Quillvex"), dir / "autostart/Quillvex.desktop");
  EXPECT_TRUE(WriteAutostartEntry("Quillvex", "/opt/q/Quillvex"));
  EXPECT_TRUE(AutostartEntryExists("Quillvex"));
  EXPECT_TRUE(RemoveAutostartEntry("Quillvex"));
  EXPECT_FALSE(AutostartEntryExists("Quillvex"));
  EXPECT_TRUE(RemoveAutostartEntry("Quillvex"));  // already gone: still fine
  unsetenv("XDG_CONFIG_HOME");
}
