// The real Patchmule executable, run in a temporary program folder with real zip
// archives made here.
#include <archive.h>
#include <archive_entry.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/inifile.h"
#include "platform/process.h"
#include "tempdir.h"
#include "wait.h"

extern char** environ;

using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

struct ZipEntry {
  ZipEntry(std::string p, std::string d = "", mode_t t = AE_IFREG, std::string l = "")
      : path(std::move(p)), data(std::move(d)), type(t), link(std::move(l)) {}
  std::string path;
  std::string data;  // file content
  mode_t type;       // AE_IFREG, AE_IFDIR or AE_IFLNK
  std::string link;  // symbolic link target
};

void MakeZip(const std::string& file, const std::vector<ZipEntry>& entries) {
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  ASSERT_EQ(archive_write_open_filename(a, file.c_str()), ARCHIVE_OK);
  for (const ZipEntry& e : entries) {
    archive_entry* en = archive_entry_new();
    archive_entry_set_pathname(en, e.path.c_str());
    archive_entry_set_filetype(en, e.type);
    archive_entry_set_perm(en, e.type == AE_IFDIR ? 0755 : 0644);
    if (e.type == AE_IFLNK) archive_entry_set_symlink(en, e.link.c_str());
    archive_entry_set_size(en, e.type == AE_IFREG ? static_cast<la_int64_t>(e.data.size()) : 0);
    archive_write_header(a, en);
    if (e.type == AE_IFREG) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(en);
  }
  archive_write_close(a);
  archive_write_free(a);
}

class PatchmuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(QVX_PATCHMULE, app_ / "Patchmule");
    fs::permissions(app_ / "Patchmule", fs::perms::owner_all);
    // Stand-ins that record how they were started.
    Script(app_ / "Quillvex", "printf '%s|' \"$@\" > \"$(dirname \"$0\")/quillvex-started.txt\"");
    Script(bin_ / "xdg-open", "printf '%s' \"$1\" > \"" + app_.path() + "opened.txt\"");
  }
  void Script(const std::string& path, const std::string& body) {
    WriteFile(path, "#!/bin/sh\n" + body + "\n");
    fs::permissions(path, fs::perms::owner_all);
  }
  void RunPatchmule() {
    std::string path_env = "PATH=" + bin_.path() + ":" + std::getenv("PATH");
    std::vector<std::string> env_strings = {path_env, "HOME=/tmp", "ASAN_OPTIONS=detect_leaks=1"};
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string exe = app_ / "Patchmule";
    char* argv[] = {exe.data(), nullptr};
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  std::string WaitForFile(const std::string& path) {
    for (int i = 0; i < 300 && !Exists(path); ++i) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(20ms);
    return Exists(path) ? ReadFile(path) : "(missing)";
  }
  // The messages of the log lines ("date time:message"; the time holds colons).
  std::vector<std::string> LogMessages() {
    std::vector<std::string> out;
    for (auto& f : fs::directory_iterator(app_ / "Log")) {
      std::string text = ReadFile(f.path());
      size_t pos = 0;
      for (size_t nl; (nl = text.find("\r\n", pos)) != std::string::npos; pos = nl + 2) {
        std::string line = text.substr(pos, nl - pos);
        size_t time_start = line.find(' ');
        out.push_back(line.substr(line.find(':', time_start + 7) + 1));
      }
    }
    return out;
  }
  void Waiting(const std::string& entries) { WriteFile(app_ / "Update/Renewal.Ini", "[FileVer]\r\n" + entries); }

  TempDir app_, bin_;
};

}  // namespace

TEST_F(PatchmuleTest, NothingWaitingStillLogsAndRestarts) {
  RunPatchmule();
  EXPECT_EQ(WaitForFile(app_ / "quillvex-started.txt"), "UPDATE|");
  std::vector<std::string> expected = {"开始", "取值成功", "主程序关闭完成！", "目录检测修复完成！",
                                       "输出路径：" + app_.path() + "Update/," + app_.path(), "主程序启动开始！",
                                       "主程序启动完成！"};
  EXPECT_EQ(LogMessages(), expected);
  EXPECT_FALSE(Exists(app_ / "opened.txt"));
}

TEST_F(PatchmuleTest, CopiesRecordsAndUnpacks) {
  WriteFile(app_ / "data/keep.txt", "old");
  WriteFile(app_ / "UpdateFiles.ini", "[Files]\r\nlib.bin=data\\lib.bin\r\n");
  WriteFile(app_ / "Update/plain.txt", "plain v2");
  WriteFile(app_ / "Update/lib.bin", "lib v2");
  WriteFile(app_ / "Update/CAPS.ZIP", "not really a zip");
  fs::create_directories(app_ / "Update");
  MakeZip(app_ / "Update/pack.zip", {{"sub/", "", AE_IFDIR}, {"sub/inner.txt", "inner"}, {"data/keep.txt", "new"}});
  Waiting("plain.txt=2.0.0.0\r\nlib.bin=2.0.0.1\r\nCAPS.ZIP=1.0.0.5\r\npack.zip=3.0.0.0\r\n");
  RunPatchmule();
  EXPECT_EQ(ReadFile(app_ / "plain.txt"), "plain v2");          // own name without a Files entry
  EXPECT_EQ(ReadFile(app_ / "data/lib.bin"), "lib v2");         // its Files target
  EXPECT_EQ(ReadFile(app_ / "CAPS.ZIP"), "not really a zip");   // copied, not extracted
  EXPECT_EQ(ReadFile(app_ / "sub/inner.txt"), "inner");         // folders recreated
  EXPECT_EQ(ReadFile(app_ / "data/keep.txt"), "new");           // existing file replaced
  EXPECT_FALSE(Exists(app_ / "pack.zip"));                      // extracted archive removed
  EXPECT_FALSE(Exists(app_ / "Update/Renewal.Ini"));
  EXPECT_FALSE(Exists(app_ / "Update/plain.txt"));
  platform::IniFile installed(app_ / "Update.ini");
  EXPECT_EQ(installed.ReadString("FileVer", "pack.zip", ""), "3.0.0.0");
  EXPECT_EQ(installed.ReadString("FileVer", "lib.bin", ""), "2.0.0.1");
  EXPECT_EQ(WaitForFile(app_ / "quillvex-started.txt"), "UPDATE|");
}

TEST_F(PatchmuleTest, FailedCopyExtractsTheOlderArchiveAtTheTarget) {
  MakeZip(app_ / "old.zip", {{"from-old.txt", "old archive"}});
  Waiting("old.zip=2.0.0.0\r\n");  // the downloaded file itself is missing: its copy fails
  RunPatchmule();
  EXPECT_EQ(ReadFile(app_ / "from-old.txt"), "old archive");
  EXPECT_EQ(platform::IniFile(app_ / "Update.ini").ReadString("FileVer", "old.zip", "(none)"), "(none)");
}

TEST_F(PatchmuleTest, DamagedArchiveOpensTheDownloadPage) {
  WriteFile(app_ / "Set.ini", "[Set]\r\nSoftDownloadUrl=http://example.invalid/download\r\n");
  WriteFile(app_ / "Update/broken.zip", "PK\x03\x04 this is no archive");
  Waiting("broken.zip=2.0.0.0\r\n");
  RunPatchmule();
  EXPECT_EQ(WaitForFile(app_ / "opened.txt"), "http://example.invalid/download");
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(Exists(app_ / "quillvex-started.txt"));
  EXPECT_TRUE(Exists(app_ / "Update/Renewal.Ini"));
  EXPECT_TRUE(Exists(app_ / "broken.zip"));  // counts as installed; the archive stays
}

TEST_F(PatchmuleTest, HostileArchivesWriteNothingOutside) {
  TempDir outside;
  struct Case {
    const char* what;
    std::vector<ZipEntry> entries;
  } cases[] = {
      {"zip slip", {{"ok.txt", "fine"}, {"../../evil.txt", "evil"}}},
      {"absolute path", {{outside / "evil.txt", "evil"}}},
      {"link out", {{"link", "", AE_IFLNK, outside.path()}, {"link/evil.txt", "evil"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(app_ / "quillvex-started.txt");
    fs::remove(app_ / "opened.txt");
    fs::create_directories(app_ / "Update");
    MakeZip(app_ / "Update/evil.zip", c.entries);
    Waiting("evil.zip=6.6.6.6\r\n");
    RunPatchmule();
    EXPECT_FALSE(Exists(outside / "evil.txt"));
    EXPECT_FALSE(Exists(app_ / "../evil.txt"));
    EXPECT_FALSE(Exists(app_ / "link"));
    EXPECT_FALSE(Exists(app_ / "ok.txt"));    // nothing of a refused archive is extracted
    EXPECT_TRUE(Exists(app_ / "evil.zip"));   // the archive stays; the failure path follows
    EXPECT_TRUE(Exists(app_ / "Update/Renewal.Ini"));
    fs::remove(app_ / "evil.zip");
  }
}

TEST_F(PatchmuleTest, TerminatesOnlyTheQuillvexOfThisFolder) {
  TempDir other;
  fs::remove(app_ / "Quillvex");
  fs::copy_file("/bin/sleep", app_ / "Quillvex");
  fs::copy_file("/bin/sleep", other / "Quillvex");
  pid_t here = 0, there = 0;
  ASSERT_TRUE(platform::StartDetached(app_ / "Quillvex", {"30"}, &here));
  ASSERT_TRUE(platform::StartDetached(other / "Quillvex", {"30"}, &there));
  ASSERT_TRUE(testsupport::WaitExec(here, app_ / "Quillvex"));
  ASSERT_TRUE(testsupport::WaitExec(there, other / "Quillvex"));
  RunPatchmule();
  for (int i = 0; i < 300 && kill(here, 0) == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_NE(kill(here, 0), 0);
  EXPECT_EQ(kill(there, 0), 0);
  kill(there, SIGKILL);
  platform::TerminateProcessesByPath(app_ / "Quillvex");  // the restarted copy
}
