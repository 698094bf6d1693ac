// The real Patchmule executable, run in a temporary program folder with real zip
// archives made here.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "platform/folders.h"
#include "platform/inifile.h"
#include "platform/process.h"
#include "forked.h"
#include "tempdir.h"
#include "update/journal.h"
#include "update/updatecheck.h"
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

// A folder path ending with "/", joined with "/".
struct Folder {
  std::string p;
  const std::string& path() const { return p; }
  std::string operator/(const std::string& name) const { return p + name; }
};

// Writes a zip archive through makezip.py (Python's zipfile): names without the
// UTF-8 flag, entries without a Unix mode, stored entries.
void PythonZip(const std::string& file, const std::string& json) {
  std::string script = QVX_TEST_SOURCE_DIR "/makezip.py";
  std::vector<std::string> args = {"/usr/bin/python3", script, file, json};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << json;
}

// Short files as they are, longer ones by size and hash (a failure message stays readable).
std::string Digest(const std::string& bytes) {
  if (bytes.size() <= 64) return bytes;
  return std::to_string(bytes.size()) + " bytes #" + std::to_string(std::hash<std::string>{}(bytes));
}

// Every file, folder and link under `root` with its bytes (or link target) and
// mode, leaving out the paths that a run may change.
std::map<std::string, std::string> Snapshot(const std::string& root, const std::set<std::string>& skip) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), root).string();
    if (skip.count(rel)) {
      if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
      continue;
    }
    struct stat st;
    lstat(it->path().c_str(), &st);
    std::string what = std::to_string(st.st_mode) + ":";
    if (S_ISLNK(st.st_mode))
      what += fs::read_symlink(it->path()).string();
    else if (S_ISREG(st.st_mode))
      what += Digest(ReadFile(it->path()));
    out[rel] = what;
  }
  return out;
}

class PatchmuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(app_.path());
    fs::copy_file(QVX_PATCHMULE, app_ / "Patchmule");
    fs::permissions(app_ / "Patchmule", fs::perms::owner_all);
    // Stand-ins that record how they were started.
    // Each stand-in writes its note under another name and renames it, so a note
    // that exists is whole.
    Script(app_ / "Quillvex",
           "f=\"$(dirname \"$0\")/quillvex-started.txt\"; printf '%s|' \"$@\" > \"$f.tmp\" && mv \"$f.tmp\" \"$f\"");
    Script(bin_ / "xdg-open", "f=\"" + app_.path() + "opened.txt\"; printf '%s' \"$1\" > \"$f.tmp\" && mv \"$f.tmp\" \"$f\"");
  }
  void Script(const std::string& path, const std::string& body) {
    WriteFile(path, "#!/bin/sh\n" + body + "\n");
    fs::permissions(path, fs::perms::owner_all);
  }
  // Runs Patchmule to its end; `setting` adds a variable (a locale setting) to its
  // environment.
  void RunPatchmule(const std::string& setting = "") {
    const int status = RunPatchmuleFor(setting);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  // The same, answering how it ended (a wait status).
  int RunPatchmuleFor(const std::string& setting) {
    std::string path_env = "PATH=" + bin_.path() + ":" + std::getenv("PATH");
    std::vector<std::string> env_strings = {path_env, "HOME=/tmp", "ASAN_OPTIONS=detect_leaks=1"};
    if (!setting.empty()) env_strings.push_back(setting);
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string exe = app_ / "Patchmule";
    char* argv[] = {exe.data(), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }
  std::string WaitForFile(const std::string& path) {
    testsupport::WaitFor([&] { return Exists(path); });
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
  bool Logged(const std::string& start) {
    for (const std::string& m : LogMessages())
      if (m.rfind(start, 0) == 0) return true;
    return false;
  }
  mode_t Mode(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }

  TempDir root_, bin_;
  Folder app_{root_ / "app/"};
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

// An archive left at the target by a failed extraction is that damaged copy: it
// is never extracted again in place of a download that is missing.
TEST_F(PatchmuleTest, AMissingDownloadFailsTheRunAndIsNeverReplacedByALeftoverArchive) {
  WriteFile(app_ / "Set.ini", "[Set]\r\nSoftDownloadUrl=http://127.0.0.1:1/download\r\n");
  MakeZip(app_ / "old.zip", {{"from-old.txt", "old archive"}});
  Waiting("old.zip=2.0.0.0\r\n");  // the downloaded file itself is missing
  RunPatchmule();
  EXPECT_FALSE(Exists(app_ / "from-old.txt"));
  EXPECT_TRUE(Logged("更新失败：不存在的更新文件：old.zip"));
  EXPECT_EQ(WaitForFile(app_ / "opened.txt"), "http://127.0.0.1:1/download");
  EXPECT_EQ(WaitForFile(app_ / "quillvex-started.txt"), "UPDATE|");
  EXPECT_EQ(platform::IniFile(app_ / "Update.ini").ReadString("FileVer", "old.zip", "(none)"), "(none)");
  platform::IniFile record(app_ / "Update/UpdateFailed.ini");
  EXPECT_EQ(record.ReadString("FileVer", "old.zip", ""), "2.0.0.0");
  EXPECT_EQ(record.ReadString("Failure", "Reason", ""), "不存在的更新文件：old.zip");
}

TEST_F(PatchmuleTest, DamagedArchiveIsRecordedAndOpensTheDownloadPage) {
  WriteFile(app_ / "Set.ini", "[Set]\r\nSoftDownloadUrl=http://example.invalid/download\r\n");
  WriteFile(app_ / "Update/first.txt", "first");
  WriteFile(app_ / "Update/after.txt", "after");
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    fs::remove(app_ / "opened.txt");
    fs::remove(app_ / "quillvex-started.txt");
    WriteFile(app_ / "Update/broken.zip", "PK\x03\x04 this is no archive");
    Waiting("first.txt=2.0.0.0\r\nbroken.zip=2.0.0.0\r\nafter.txt=2.0.0.0\r\n");
    RunPatchmule();
    EXPECT_EQ(WaitForFile(app_ / "opened.txt"), "http://example.invalid/download");
    // The old Quillvex is started again, to tell the failure.
    EXPECT_EQ(WaitForFile(app_ / "quillvex-started.txt"), "UPDATE|");
    // Nothing of the run is installed, before the package or after it; all wait.
    EXPECT_FALSE(Exists(app_ / "broken.zip"));
    EXPECT_FALSE(Exists(app_ / "first.txt"));
    EXPECT_FALSE(Exists(app_ / "after.txt"));
    EXPECT_FALSE(Exists(app_ / "Update.ini"));
    EXPECT_EQ(platform::IniFile(app_ / "Update/Renewal.Ini").ReadSection("FileVer"),
              (std::vector<std::string>{"first.txt", "broken.zip", "after.txt"}));
    // The record that Quillvex tells: the reason, the version, how often.
    platform::IniFile record(app_ / "Update/UpdateFailed.ini");
    EXPECT_EQ(record.ReadString("Failure", "Reason", "").rfind("更新包无法解开：broken.zip：", 0), 0u);
    EXPECT_EQ(record.ReadInteger("Failure", "Told", 1), 0);
    EXPECT_EQ(record.ReadString("FileVer", "broken.zip", ""), "2.0.0.0");
    EXPECT_EQ(record.ReadInteger("Times", "broken.zip", 0), run);
    EXPECT_EQ(record.ReadSection("FileVer"), std::vector<std::string>{"broken.zip"});
  }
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
      // Nothing else in the package fails: only the refusal of links keeps the
      // link out (and ok.txt with it).
      {"link alone", {{"ok.txt", "fine"}, {"link", "", AE_IFLNK, outside.path()}}},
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
    EXPECT_FALSE(Exists(app_ / "evil.zip"));
    EXPECT_TRUE(Exists(app_ / "Update/Renewal.Ini"));  // the failure path follows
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
  testsupport::WaitFor([&] { return kill(here, 0) != 0; });
  EXPECT_NE(kill(here, 0), 0);
  EXPECT_EQ(kill(there, 0), 0);
  kill(there, SIGKILL);
  platform::TerminateProcessesByPath(app_ / "Quillvex");  // the restarted copy
}

namespace {

// File-system names (UTF-8; narrow literals here are GBK): "乗.txt", whose GBK
// form has 0x5C as its second byte, and "文件.txt".
const std::string kGbkSlashName = "\xE4\xB9\x97.txt";
const std::string kUtf8Name = "\xE6\x96\x87\xE4\xBB\xB6.txt";

// A package that must change nothing: the run takes the failure path.
struct BadPackage {
  const char* what;
  std::function<void(const std::string& zip)> make;
};

std::string RandomBytes(unsigned seed, size_t n) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(gen() & 0xFF);
  return out;
}

// A good package, replacing a.txt and adding b.txt, then changed by `damage`.
void DamagedZip(const std::string& zip, const std::function<void(std::string&)>& damage) {
  PythonZip(zip, R"([{"name":"a.txt","data":"new a","stored":true},{"name":"b.txt","data":"BBBBBBBBBB","stored":true}])");
  std::string bytes = ReadFile(zip);
  damage(bytes);
  WriteFile(zip, bytes);
}

}  // namespace

TEST_F(PatchmuleTest, BadPackagesChangeNothingAndTakeTheFailurePath) {
  const BadPackage cases[] = {
      // What a cut-short download leaves: a local header, then noise.
      {"local header and random bytes 1", [](auto& z) { WriteFile(z, "PK\x03\x04" + RandomBytes(1, 200)); }},
      {"local header and random bytes 2", [](auto& z) { WriteFile(z, "PK\x03\x04" + RandomBytes(2, 200)); }},
      {"local header and random bytes 3", [](auto& z) { WriteFile(z, "PK\x03\x04" + RandomBytes(3, 200)); }},
      {"empty file", [](auto& z) { WriteFile(z, ""); }},
      {"truncated central directory",
       [](auto& z) { DamagedZip(z, [](std::string& b) { b.resize(b.find("PK\x01\x02") + 30); }); }},
      {"second entry fails its CRC",
       [](auto& z) { DamagedZip(z, [](std::string& b) { b[b.find("BBBBBBBBBB") + 3] = 'X'; }); }},
      {"zip slip after a good entry",
       [](auto& z) { PythonZip(z, R"([{"name":"a.txt","data":"new a"},{"name":"../../evil.txt","data":"evil"}])"); }},
      {"a file where a folder of another letter case is",
       [](auto& z) { PythonZip(z, R"([{"name":"a.txt","data":"new a"},{"name":"DATA","data":"not a folder"}])"); }},
      {"two entries for one file",
       [](auto& z) { PythonZip(z, R"([{"name":"a.txt","data":"new a"},{"name":"A.TXT","data":"other a"}])"); }},
      {"a file where the package makes a folder",
       [](auto& z) { PythonZip(z, R"([{"name":"n.txt","data":"n"},{"name":"n.txt/inner","data":"i"}])"); }},
      {"the user's history at the top",
       [](auto& z) { PythonZip(z, R"([{"name":"a.txt","data":"new a"},{"name":"myhistory.xml","data":"lost"}])"); }},
      {"a folder in the place of the settings",
       [](auto& z) { PythonZip(z, R"([{"name":"a.txt","data":"new a"},{"name":"Config.ini/","system":3}])"); }},
      {"a file in the update folder",
       [](auto& z) { PythonZip(z, R"([{"name":"a.txt","data":"new a"},{"name":"update/Renewal.Ini","data":"x"}])"); }},
      // A journal of its own, for the next run to carry out.
      {"a staging folder",
       [](auto& z) {
         PythonZip(z, R"([{"name":"a.txt","data":"new a"},)"
                      R"({"name":".patchmule-staging-AAAAAA/journal","data":"QUILLVEX-PACKAGE-JOURNAL 2\nSTATE B\nEND 0\n"}])");
       }},
      {"a staging folder deeper down",
       [](auto& z) { PythonZip(z, R"([{"name":"a.txt","data":"new a"},{"name":"data/.patchmule-staging-x/journal","data":"x"}])"); }},
      {"a link on the way", [](auto& z) { PythonZip(z, R"([{"name":"a.txt","data":"new a"},{"name":"inside/x.txt","data":"x"}])"); }},
  };
  fs::create_directory_symlink(app_ / "data", app_ / "inside");
  WriteFile(app_ / "Set.ini", "[Set]\r\nSoftDownloadUrl=http://127.0.0.1:1/download\r\n");
  WriteFile(app_ / "a.txt", "installed a");
  WriteFile(app_ / "data/keep.txt", "installed keep");
  WriteFile(app_ / "MyHistory.xml", "the user's history");
  const std::set<std::string> changing = {"app/Log",          "app/Update",         "app/opened.txt",
                                          "app/Set.ini",      "app/Patchmule.lock", "app/quillvex-started.txt",
                                          "app/quillvex-started.txt.tmp"};
  for (const BadPackage& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(app_ / "Log");
    fs::remove(app_ / "opened.txt");
    fs::remove(app_ / "quillvex-started.txt");
    fs::create_directories(app_ / "Update");
    c.make(app_ / "Update/pack.zip");
    const std::string package = ReadFile(app_ / "Update/pack.zip");
    Waiting("pack.zip=2.0.0.0\r\n");
    const auto before = Snapshot(root_.path(), changing);
    RunPatchmule();
    EXPECT_EQ(WaitForFile(app_ / "opened.txt"), "http://127.0.0.1:1/download");
    EXPECT_TRUE(Logged("更新失败：更新包无法解开："));
    EXPECT_EQ(WaitForFile(app_ / "quillvex-started.txt"), "UPDATE|");  // the old Quillvex tells it
    EXPECT_TRUE(Exists(app_ / "Update/Renewal.Ini"));
    EXPECT_EQ(ReadFile(app_ / "Update/pack.zip"), package);
    EXPECT_FALSE(Exists(app_ / "Update.ini"));  // not recorded as installed
    EXPECT_EQ(Snapshot(root_.path(), changing), before);
  }
}

// A file that cannot be installed fails the whole run, logged with its reason:
// nothing of the update is installed, the folder is as it was, the file is
// recorded and the old Quillvex is started again to tell it.
TEST_F(PatchmuleTest, AFileThatCannotBeInstalledFailsTheWholeRun) {
  TempDir outside;
  fs::create_directory_symlink(outside.path(), app_ / "link");
  fs::create_directories(app_ / "data");
  fs::create_directory_symlink(app_ / "data", app_ / "inside");
  WriteFile(app_ / "escaped.txt", "installed");
  WriteFile(app_ / "MyFavorites.xml", "the user's favourites");
  fs::create_directories(app_ / "blocked.txt");  // a folder where the file goes
  WriteFile(app_ / "Set.ini", "[Set]\r\nSoftDownloadUrl=http://127.0.0.1:1/download\r\n");
  struct Case {
    const char* what;
    std::string name;      // the name on the waiting list (GBK)
    std::string files;     // UpdateFiles.ini lines
    std::string download;  // a file of "Update" that the name would take
    std::string log;       // the reason logged after "更新失败："
  } cases[] = {
      {"name with ..", "../escaped.txt", "", "", "无效的更新文件名：../escaped.txt"},
      {"name that is ..", "..", "", "", "无效的更新文件名：.."},
      {"name with a folder", "sub/x.txt", "", "sub/x.txt", "无效的更新文件名：sub/x.txt"},
      {"name with a backslash", "sub\\x.txt", "", "sub\\x.txt", "无效的更新文件名：sub\\x.txt"},
      {"target with ..", "t.txt", "t.txt=data\\..\\..\\evil.txt\r\n", "t.txt", "程序目录之外的目标：t.txt"},
      {"absolute target", "t.txt", "t.txt=" + outside.path() + "evil.txt\r\n", "t.txt", "程序目录之外的目标：t.txt"},
      {"target through a link out", "t.txt", "t.txt=link/evil.txt\r\n", "t.txt", "程序目录之外的目标：t.txt"},
      {"target through a link inside", "t.txt", "t.txt=inside/t.txt\r\n", "t.txt", "无法复制的更新文件：t.txt：目标路径中有链接"},
      {"staging name", ".patchmule-staging-AAAAAA", "", ".patchmule-staging-AAAAAA", "保留的文件名：.patchmule-staging-AAAAAA"},
      {"staging target", "t.txt", "t.txt=.patchmule-staging-AAAAAA\\journal\r\n", "t.txt", "程序目录之外的目标：t.txt"},
      {"reserved name", "UPDATE.INI", "", "UPDATE.INI", "保留的文件名：UPDATE.INI"},
      {"reserved target", "t.txt", "t.txt=myfavorites.xml\r\n", "t.txt", "保留的目标文件：t.txt=myfavorites.xml"},
      {"downloaded file missing", "gone.txt", "", "", "不存在的更新文件：gone.txt"},
      {"target folder missing", "t.txt", "t.txt=nofolder\\t.txt\r\n", "t.txt", "无法复制的更新文件：t.txt：目标文件夹"},
      {"copy fails", "blocked.txt", "", "blocked.txt", "无法复制的更新文件：blocked.txt："},
  };
  const std::set<std::string> changing = {"app/Log",           "app/Update",          "app/opened.txt",
                                          "app/Patchmule.lock", "app/UpdateFiles.ini", "app/quillvex-started.txt",
                                          "app/quillvex-started.txt.tmp"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(app_ / "Log");
    fs::remove_all(app_ / "Update");
    fs::remove(app_ / "opened.txt");
    fs::remove(app_ / "quillvex-started.txt");
    WriteFile(app_ / "UpdateFiles.ini", "[Files]\r\n" + c.files);
    WriteFile(app_ / "Update/good.txt", "good");
    if (!c.download.empty()) WriteFile(app_ / ("Update/" + c.download), "hostile");
    Waiting("good.txt=2.0.0.0\r\n" + c.name + "=2.0.0.0\r\n");
    const auto before = Snapshot(root_.path(), changing);
    RunPatchmule();
    EXPECT_TRUE(Logged("更新失败：" + c.log));
    EXPECT_EQ(WaitForFile(app_ / "quillvex-started.txt"), "UPDATE|");
    EXPECT_EQ(WaitForFile(app_ / "opened.txt"), "http://127.0.0.1:1/download");
    EXPECT_EQ(Snapshot(root_.path(), changing), before);  // good.txt, Update.ini: nothing new
    EXPECT_EQ(platform::IniFile(app_ / "Update/UpdateFailed.ini").ReadSection("FileVer"), std::vector<std::string>{c.name});
    EXPECT_EQ(platform::IniFile(app_ / "Update/Renewal.Ini").ReadSection("FileVer"),
              (std::vector<std::string>{"good.txt", c.name}));
    EXPECT_TRUE(fs::is_empty(outside.path()));
  }
}

// The failed run told by the Quillvex it restarts: a plain file, a package and a
// file whose folder is missing; the folder is byte for byte as before.
TEST_F(PatchmuleTest, AFailedRunLeavesTheFolderAsItWasAndQuillvexTellsIt) {
  WriteFile(app_ / "a.txt", "old a");
  WriteFile(app_ / "Update.ini", "[FileVer]\r\na.txt=1.0.0.0\r\n");
  WriteFile(app_ / "set.ini", "[Server]\r\nHost=127.0.0.1\r\nPort=1\r\n");  // nothing listens there
  WriteFile(app_ / "Update/a.txt", "new a");
  MakeZip(app_ / "Update/pack.zip", {{"a.txt", "newer a"}, {"sub/b.txt", "b"}});
  WriteFile(app_ / "Update/lib.bin", "lib");
  WriteFile(app_ / "UpdateFiles.ini", "[Files]\r\na.txt=other.txt\r\nlib.bin=missing\\lib.bin\r\n");
  Waiting("a.txt=2.0.0.0\r\npack.zip=2.0.0.0\r\nlib.bin=2.0.0.0\r\n");
  const std::set<std::string> changing = {"app/Log", "app/Update", "app/Patchmule.lock", "app/quillvex-started.txt",
                                          "app/quillvex-started.txt.tmp"};
  const auto before = Snapshot(root_.path(), changing);
  RunPatchmule();
  EXPECT_EQ(WaitForFile(app_ / "quillvex-started.txt"), "UPDATE|");
  EXPECT_EQ(Snapshot(root_.path(), changing), before);
  // The restarted Quillvex tells it once, at its start.
  struct Told : IUpdateUi {
    std::vector<std::string> told;
    bool AskUpdate() override { return false; }
    void OpenUrl(const std::string&) override {}
    void ShowUpdateFailed(const std::string& m) override { told.push_back(m); }
  } ui;
  platform::SetProgramFolder(app_.path());
  EXPECT_TRUE(CheckForUpdate(ui, "", 200));
  EXPECT_TRUE(CheckForUpdate(ui, "", 200));
  platform::SetProgramFolder("");
  ASSERT_EQ(ui.told.size(), 1u);
  EXPECT_NE(ui.told[0].find("lib.bin：目标文件夹"), std::string::npos) << ui.told[0];
}

// The publisher's own files install like any other, from the list and from a
// package: the server's address and where files go.
TEST_F(PatchmuleTest, SetIniAndUpdateFilesIniInstall) {
  WriteFile(app_ / "set.ini", "[Server]\r\nHost=old\r\n");
  WriteFile(app_ / "Update/set.ini", "[Server]\r\nHost=new\r\n");
  MakeZip(app_ / "Update/pack.zip", {{"UpdateFiles.ini", "[Files]\r\nx=y\r\n"}});
  Waiting("set.ini=2.0.0.0\r\npack.zip=2.0.0.0\r\n");
  RunPatchmule();
  EXPECT_EQ(ReadFile(app_ / "set.ini"), "[Server]\r\nHost=new\r\n");
  EXPECT_EQ(ReadFile(app_ / "UpdateFiles.ini"), "[Files]\r\nx=y\r\n");
  EXPECT_EQ(platform::IniFile(app_ / "Update.ini").ReadString("FileVer", "set.ini", ""), "2.0.0.0");
  EXPECT_EQ(WaitForFile(app_ / "quillvex-started.txt"), "UPDATE|");
  EXPECT_FALSE(Logged("更新失败"));
}

TEST_F(PatchmuleTest, FilesLandOnExistingNamesAndKeepProgramsRunnable) {
  // Downloads are private files (0600); what they replace decides the mode.
  for (const char* locale : {"", "LANG=C", "LC_ALL=POSIX"}) {
    SCOPED_TRACE(locale);
    for (const char* old : {"data", "DATA", "Skin.dat", "tool", "qvx", "notes.txt", "run"})
      fs::remove_all(app_ / old);
    fs::remove(app_ / kGbkSlashName);
    fs::remove(app_ / kUtf8Name);
    WriteFile(app_ / "data/keep.txt", "old keep");
    WriteFile(app_ / "Skin.dat", "old skin");
    WriteFile(app_ / "tool", "old tool");
    fs::permissions(app_ / "tool", fs::perms(0700));
    fs::permissions(app_ / "Quillvex", fs::perms(0755));
    // The new Quillvex is the same recording script: it runs only if executable.
    const std::string quillvex = ReadFile(app_ / "Quillvex");
    WriteFile(app_ / "Update/Quillvex", quillvex);
    WriteFile(app_ / "Update/qvx", "new qvx");
    WriteFile(app_ / "Update/notes.txt", "notes");
    for (const char* f : {"Quillvex", "qvx", "notes.txt"}) fs::permissions(app_ / ("Update/" + std::string(f)), fs::perms(0600));
    // A package made on Windows (no Unix modes, a GBK name whose second byte is
    // "\"), with a UTF-8 name and one Unix entry.
    PythonZip(app_ / "Update/pack.zip", R"([
      {"name":"DATA/keep.txt","data":"new keep","system":0},
      {"name":"skin.dat","data":"new skin","system":0},
      {"name":"TOOL","data":"new tool","system":0},
      {"name":"\u4e57.txt","data":"gbk","system":0,"gbk":true},
      {"name":"\u6587\u4ef6.txt","data":"utf8"},
      {"name":"run","data":"#!/bin/sh\n","mode":488}])");
    Waiting("Quillvex=1.0.0.2\r\nqvx=1.0.0.2\r\nnotes.txt=1.0.0.2\r\npack.zip=1.0.0.2\r\n");
    WriteFile(app_ / ".patchmule-staging-Ab12Cd/new-0", "what a killed run left");
    fs::remove(app_ / "quillvex-started.txt");
    RunPatchmule(locale);
    EXPECT_EQ(WaitForFile(app_ / "quillvex-started.txt"), "UPDATE|");  // the replaced Quillvex ran
    EXPECT_EQ(Mode(app_ / "Quillvex"), 0755u);
    EXPECT_EQ(Mode(app_ / "qvx"), 0755u);         // a program by its name
    EXPECT_EQ(Mode(app_ / "notes.txt"), 0644u);
    EXPECT_EQ(ReadFile(app_ / "data/keep.txt"), "new keep");  // one folder, whatever the case
    EXPECT_FALSE(Exists(app_ / "DATA"));
    EXPECT_EQ(ReadFile(app_ / "Skin.dat"), "new skin");
    EXPECT_FALSE(Exists(app_ / "skin.dat"));
    EXPECT_EQ(ReadFile(app_ / "tool"), "new tool");
    EXPECT_EQ(Mode(app_ / "tool"), 0700u);        // the replaced file's mode
    EXPECT_EQ(Mode(app_ / "data/keep.txt"), 0644u);
    EXPECT_EQ(Mode(app_ / "run"), 0750u);         // the stored Unix mode
    EXPECT_EQ(ReadFile(app_ / kGbkSlashName), "gbk");
    EXPECT_EQ(ReadFile(app_ / kUtf8Name), "utf8");
    EXPECT_FALSE(Exists(app_ / "pack.zip"));
    platform::IniFile installed(app_ / "Update.ini");
    for (const char* f : {"Quillvex", "qvx", "notes.txt", "pack.zip"})
      EXPECT_EQ(installed.ReadString("FileVer", f, ""), "1.0.0.2") << f;
    for (auto& e : fs::directory_iterator(app_.path()))
      EXPECT_EQ(e.path().filename().string().find(".patchmule-staging"), std::string::npos);
  }
}

// A file that replaces another keeps that file's mode, whatever the archive
// stored: an executable stays executable. A stored mode is for new files.
TEST_F(PatchmuleTest, AReplacedFileKeepsItsModeAndAStoredModeIsForNewFilesOnly) {
  fs::permissions(app_ / "Quillvex", fs::perms(0755));
  WriteFile(app_ / "notes.txt", "old notes");
  fs::permissions(app_ / "notes.txt", fs::perms(0600));
  WriteFile(app_ / "tool", "old tool");
  fs::permissions(app_ / "tool", fs::perms(0700));
  fs::create_directories(app_ / "Update");
  const std::string quillvex = ReadFile(app_ / "Quillvex");  // the recording script, new copy
  std::string json = R"([{"name":"Quillvex","mode":420,"data":")";
  for (char c : quillvex) json += c == '\n' ? std::string("\\n") : c == '"' ? std::string("\\\"") : c == '\\' ? std::string("\\\\") : std::string(1, c);
  json += R"("},
    {"name":"notes.txt","data":"new notes","mode":420},
    {"name":"new.txt","data":"new","mode":416},
    {"name":"qvx","data":"new program","mode":420},
    {"name":"tool","data":"new tool","system":0}])";
  PythonZip(app_ / "Update/pack.zip", json);
  Waiting("pack.zip=1.0.0.2\r\n");
  RunPatchmule();
  struct Row {
    const char* file;
    mode_t mode;
  } rows[] = {
      {"Quillvex", 0755},   // stored 0644: the replaced program's mode wins
      {"notes.txt", 0600},  // stored 0644: the replaced file's mode wins
      {"new.txt", 0640},    // new: as stored
      {"qvx", 0755},        // new, stored 0644: a program runs wherever it can be read
      {"tool", 0700},       // no stored mode
  };
  for (const Row& r : rows) EXPECT_EQ(Mode(app_ / r.file), r.mode) << r.file;
  EXPECT_EQ(ReadFile(app_ / "notes.txt"), "new notes");
  EXPECT_EQ(WaitForFile(app_ / "quillvex-started.txt"), "UPDATE|");  // the new Quillvex runs
  EXPECT_EQ(platform::IniFile(app_ / "Update.ini").ReadString("FileVer", "pack.zip", ""), "1.0.0.2");
}

// Whether a file is a package follows the waiting list's spelling; the copy lands
// on whatever the folder's letter-case rule finds.
TEST_F(PatchmuleTest, APackageIsKnownByTheNameTheListSpells) {
  WriteFile(app_ / "Pack.Zip", "a stale copy");
  fs::create_directories(app_ / "Update");
  MakeZip(app_ / "Update/pack.zip", {{"inner.txt", "inner"}});
  Waiting("pack.zip=2.0.0.0\r\n");
  RunPatchmule();
  EXPECT_EQ(ReadFile(app_ / "inner.txt"), "inner");
  EXPECT_FALSE(Exists(app_ / "Pack.Zip"));
  EXPECT_FALSE(Exists(app_ / "pack.zip"));
  EXPECT_EQ(platform::IniFile(app_ / "Update.ini").ReadString("FileVer", "pack.zip", ""), "2.0.0.0");
  EXPECT_EQ(WaitForFile(app_ / "quillvex-started.txt"), "UPDATE|");
}

// Names on the lists are GBK; on disk every name is UTF-8: a plain file, its
// target from "UpdateFiles.ini", and package entries however the archive stores them.
TEST_F(PatchmuleTest, NamesAreUtf8OnDisk) {
  const std::string shuoming = "\xE8\xAF\xB4\xE6\x98\x8E";  // 说明 in UTF-8
  const std::string shouce = "\xE6\x89\x8B\xE5\x86\x8C";    // 手册
  const std::string wendang = "\xE6\x96\x87\xE6\xA1\xA3";   // 文档
  WriteFile(app_ / ("Update/" + shuoming + ".txt"), "plain");
  WriteFile(app_ / ("Update/" + shouce + ".txt"), "aimed");
  WriteFile(app_ / "UpdateFiles.ini", "[Files]\r\n手册.txt=文档\\手册.txt\r\n");
  PythonZip(app_ / "Update/pack.zip", R"([
    {"name":"\u8bf4\u660e/zip.txt","data":"unflagged utf-8","utf8_unflagged":true},
    {"name":"\u624b\u518c/gbk.txt","data":"gbk","gbk":true},
    {"name":"\u6587\u6863/flagged.txt","data":"flagged"}])");
  // The package first: it makes the folder that "手册.txt" is aimed at.
  Waiting("pack.zip=2.0.0.0\r\n说明.txt=2.0.0.0\r\n手册.txt=2.0.0.0\r\n");
  RunPatchmule();
  EXPECT_EQ(ReadFile(app_ / (shuoming + ".txt")), "plain");
  EXPECT_EQ(ReadFile(app_ / (wendang + "/" + shouce + ".txt")), "aimed");
  EXPECT_EQ(ReadFile(app_ / (shuoming + "/zip.txt")), "unflagged utf-8");
  EXPECT_EQ(ReadFile(app_ / (shouce + "/gbk.txt")), "gbk");
  EXPECT_EQ(ReadFile(app_ / (wendang + "/flagged.txt")), "flagged");
  platform::IniFile installed(app_ / "Update.ini");
  for (const char* name : {"说明.txt", "手册.txt", "pack.zip"}) EXPECT_EQ(installed.ReadString("FileVer", name, ""), "2.0.0.0") << name;
  EXPECT_EQ(WaitForFile(app_ / "quillvex-started.txt"), "UPDATE|");
}

namespace {

// Quillvex's start-up with no server to reach: it answers No to the prompt.
struct NoServerAnswerNo : IUpdateUi {
  bool AskUpdate() override { return false; }
  void OpenUrl(const std::string&) override {}
};

bool HasStagingFolder(const std::string& folder) {
  for (auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().starts_with(update::kStagingPrefix)) return true;
  return false;
}

}  // namespace

// Patchmule killed (SIGKILL, as by a user or a power cut) after any number of
// changes of a 2,000-file package, half of it replacing files and half new in
// new folders: whoever runs next, Quillvex's start-up or Patchmule, leaves the
// folder wholly old or wholly new, byte for byte, and Patchmule then installs it.
TEST_F(PatchmuleTest, KilledAtAnyStepThePackageEndsWhollyOldOrWhollyNew) {
  // Thousands of files are written and removed for each stop: in memory, not on a shared disk.
  TempDir fast("/dev/shm");
  fs::create_directories(fast / "app");
  for (const char* program : {"Patchmule", "Quillvex"}) fs::copy(app_ / program, fast / ("app/" + std::string(program)));
  app_ = Folder{fast / "app/"};
  constexpr int kFiles = 2000, kFolders = 10;
  auto file = [](int i) {
    return std::string(i < kFiles / 2 ? "old" : "new") + std::to_string(i % kFolders) + "/f" + std::to_string(i) + ".txt";
  };
  std::vector<ZipEntry> entries;
  for (int i = 0; i < kFiles; ++i) entries.emplace_back(file(i), "new " + std::to_string(i));
  MakeZip(fast / "pack.zip", entries);
  WriteFile(app_ / "set.ini", "[Server]\r\nHost=127.0.0.1\r\nPort=1\r\n");  // nothing listens there
  auto lay_out_old = [&] {
    for (const char* gone : {"Update", "Update.ini", "Log", "pack.zip"}) fs::remove_all(app_ / gone);
    for (int d = 0; d < kFolders; ++d) {
      fs::remove_all(app_ / ("old" + std::to_string(d)));
      fs::remove_all(app_ / ("new" + std::to_string(d)));
    }
    for (int i = 0; i < kFiles / 2; ++i) WriteFile(app_ / file(i), "old " + std::to_string(i));
    fs::create_directories(app_ / "Update");
    fs::copy_file(fast / "pack.zip", app_ / "Update/pack.zip");
    Waiting("pack.zip=2.0.0.0\r\n");
  };
  // The program files: not the logs, lists, lock or the copied archive.
  // The stand-in Quillvex writes its note through a temporary file, at any moment.
  const std::set<std::string> bookkeeping = {"app/Log",          "app/Update",   "app/Update.ini",
                                             "app/Patchmule.lock", "app/pack.zip", "app/quillvex-started.txt",
                                             "app/quillvex-started.txt.tmp", "app/set.ini"};
  lay_out_old();
  const auto old_files = Snapshot(fast.path(), bookkeeping);
  RunPatchmule();
  const auto new_files = Snapshot(fast.path(), bookkeeping);
  ASSERT_EQ(new_files.size(), old_files.size() + kFiles / 2 + kFolders);
  // A folder for each new one, two renames for each replaced file, one for each
  // new file, and one for the new list of installed versions.
  const long changes = kFolders + 2 * (kFiles / 2) + kFiles / 2 + 1;

  int run = 0;
  for (long stop : {0L, 1L, 301L, 602L, 903L, 1204L, 1505L, 1806L, 2107L, 2408L, 2709L, changes - 1, changes}) {
    SCOPED_TRACE("stopped after " + std::to_string(stop) + " of " + std::to_string(changes) + " changes");
    lay_out_old();
    const int status = RunPatchmuleFor("QVX_TEST_STOP_PATCHMULE_AFTER=" + std::to_string(stop));
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ASSERT_TRUE(HasStagingFolder(app_.path()));
    if (run++ % 2 == 0) {
      // Quillvex starts first: its update check finishes the package before anything else.
      platform::SetProgramFolder(app_.path());
      NoServerAnswerNo ui;
      EXPECT_TRUE(CheckForUpdate(ui, "", 200));
      platform::SetProgramFolder("");
      EXPECT_EQ(Snapshot(fast.path(), bookkeeping), stop == changes ? new_files : old_files);
      EXPECT_FALSE(HasStagingFolder(app_.path()));
    }
    // Patchmule's next run finishes it (if Quillvex has not), before anything
    // else, and installs it.
    const bool finished = !HasStagingFolder(app_.path());
    fs::remove_all(app_ / "Log");
    RunPatchmule();
    if (!finished) {
      EXPECT_TRUE(Logged(stop == changes ? "中断的更新已完成：" : "中断的更新已撤销："));
    }
    EXPECT_TRUE(Logged("主程序启动完成！"));
    EXPECT_EQ(Snapshot(fast.path(), bookkeeping), new_files);
    EXPECT_EQ(platform::IniFile(app_ / "Update.ini").ReadString("FileVer", "pack.zip", ""), "2.0.0.0");
    EXPECT_FALSE(HasStagingFolder(app_.path()));
  }
}

// A Quillvex started while Patchmule installs waits for the lock and then ends;
// Patchmule starts the new Quillvex only after it has gone, so that the new one
// is the only copy in the folder (a later copy would only show the earlier one).
TEST_F(PatchmuleTest, TheNewQuillvexStartsAfterACopyThatWaitedHasEnded) {
  fs::remove(app_ / "Quillvex");
  fs::copy_file(QVX_STANDIN_QUILLVEX, app_ / "Quillvex");
  fs::create_directories(app_ / "Update");
  MakeZip(app_ / "Update/pack.zip", {{"a.txt", "a"}, {"b.txt", "b"}});
  Waiting("pack.zip=2.0.0.0\r\n");
  // Patchmule pauses after its first change, holding the lock.
  std::string exe = app_ / "Patchmule", pause = "QVX_TEST_PAUSE_PATCHMULE_AFTER=1", home = "HOME=/tmp";
  char* argv[] = {exe.data(), nullptr};
  char* envp[] = {pause.data(), home.data(), nullptr};
  pid_t patchmule;
  ASSERT_EQ(posix_spawn(&patchmule, exe.c_str(), nullptr, nullptr, argv, envp), 0);
  int status = 0;
  ASSERT_EQ(waitpid(patchmule, &status, WUNTRACED), patchmule);
  ASSERT_TRUE(WIFSTOPPED(status));
  // The user starts Quillvex now: it waits for the lock.
  pid_t waiting = 0;
  ASSERT_TRUE(platform::StartDetached(app_ / "Quillvex", {}, &waiting));
  ASSERT_TRUE(testsupport::WaitExec(waiting, app_ / "Quillvex"));
  kill(patchmule, SIGCONT);
  ASSERT_EQ(waitpid(patchmule, &status, 0), patchmule);
  ASSERT_TRUE(WIFEXITED(status));
  testsupport::WaitFor([&] { return ReadFile(app_ / "order.txt").find("restarted") != std::string::npos; });
  EXPECT_EQ(ReadFile(app_ / "order.txt"), "waiting copy ended\nrestarted\n");
  EXPECT_EQ(ReadFile(app_ / "b.txt"), "b");
}

namespace {

std::string StagingFolderIn(const std::string& folder) {
  for (auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().starts_with(update::kStagingPrefix)) return e.path().string() + "/";
  return "";
}

}  // namespace

// A roll-back cut short: the journal marked as rolling back and one old file
// already put back, over the new one. Whoever comes next finishes it back to
// wholly old, although every step of the journal reads as done.
TEST_F(PatchmuleTest, AnInterruptedRollBackFinishesBack) {
  WriteFile(app_ / "a.txt", "old a");
  WriteFile(app_ / "b.txt", "old b");
  WriteFile(app_ / "set.ini", "[Server]\r\nHost=127.0.0.1\r\nPort=1\r\n");  // nothing listens there
  fs::create_directories(app_ / "Update");
  MakeZip(app_ / "Update/pack.zip", {{"a.txt", "new a"}, {"b.txt", "new b"}, {"c.txt", "new c"}});
  Waiting("pack.zip=2.0.0.0\r\n");
  const std::set<std::string> bookkeeping = {"app/Log", "app/Update", "app/Update.ini", "app/Patchmule.lock",
                                             "app/quillvex-started.txt", "app/quillvex-started.txt.tmp"};
  const auto old_files = Snapshot(root_.path(), bookkeeping);
  // Stopped once every change is done: two for each replaced file, one for
  // the new one, one for the list of installed versions.
  const int status = RunPatchmuleFor("QVX_TEST_STOP_PATCHMULE_AFTER=6");
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  const std::string staging = StagingFolderIn(app_.path());
  ASSERT_FALSE(staging.empty());
  std::string journal = ReadFile(staging + "journal");
  const size_t mark = journal.find("\nSTATE F\n");
  ASSERT_NE(mark, std::string::npos) << journal;
  journal[mark + 7] = 'B';
  WriteFile(staging + "journal", journal);
  const std::string line = "\nF\ta.txt\t";  // target, backup, new file
  const size_t a = journal.find(line);
  ASSERT_NE(a, std::string::npos) << journal;
  const size_t from = a + line.size();
  const std::string backup = journal.substr(from, journal.find('\t', from) - from);
  ASSERT_EQ(rename((staging + backup).c_str(), (app_ / "a.txt").c_str()), 0);
  ASSERT_EQ(ReadFile(app_ / "b.txt"), "new b");

  platform::SetProgramFolder(app_.path());
  NoServerAnswerNo ui;
  EXPECT_TRUE(CheckForUpdate(ui, "", 200));
  platform::SetProgramFolder("");
  EXPECT_EQ(Snapshot(root_.path(), bookkeeping), old_files);
  EXPECT_TRUE(StagingFolderIn(app_.path()).empty());
}

// Out of inodes half-way through: the roll-back needs no new file, so the
// folder goes back to wholly old; removing the staging folder then frees what
// the failure record needs. On a tmpfs of its own, in a mount namespace.
TEST_F(PatchmuleTest, ARollBackWorksWithNoInodesLeft) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  TempDir mount_point;
  const std::string patchmule = QVX_PATCHMULE;
  const testsupport::ForkedResult child = testsupport::RunForked([&]() -> std::string {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", mount_point.path().c_str(), "tmpfs", 0, "nr_inodes=64,size=64m") != 0)
      _exit(77);
    const std::string app = mount_point / "app/";
    fs::create_directories(app + "Update");
    fs::copy_file(patchmule, app + "Patchmule");
    WriteFile(app + "a.txt", "old a");
    MakeZip(app + "Update/pack.zip", {{"a.txt", "new a"}, {"sub/b.txt", "new b"}});
    WriteFile(app + "Update/Renewal.Ini", "[FileVer]\r\npack.zip=2.0.0.0\r\n");
    std::string exe = app + "Patchmule", pause = "QVX_TEST_PAUSE_PATCHMULE_AFTER=2", home = "HOME=/tmp";
    char* argv[] = {exe.data(), nullptr};
    char* envp[] = {pause.data(), home.data(), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp) != 0) return "no start";
    int status = 0;
    if (waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status)) return "not paused";
    // a.txt is new now; the next step makes a folder, which needs an inode.
    for (int i = 0;; ++i) {
      const int fd = open((mount_point / ("fill" + std::to_string(i))).c_str(), O_CREAT | O_WRONLY, 0600);
      if (fd < 0) break;
      close(fd);
    }
    kill(pid, SIGCONT);
    waitpid(pid, &status, 0);
    std::string log;
    for (auto& f : fs::directory_iterator(app + "Log")) log += ReadFile(f.path());
    return ReadFile(app + "a.txt") + "|" + (Exists(app + "sub") ? "sub" : "no sub") + "|" +
           (StagingFolderIn(app).empty() ? "no staging" : "staging") + "|" +
           (log.find("更新失败：") != std::string::npos ? "failed" : "") +
           (Exists(app + "Update/UpdateFailed.ini") ? " recorded" : "");
  });
  if (WIFEXITED(child.status) && WEXITSTATUS(child.status) == 77) GTEST_SKIP() << "cannot mount a tmpfs";
  EXPECT_EQ(child.report, "old a|no sub|no staging|failed recorded");
}
