#include "platform/inifile.h"

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <sys/resource.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "forked.h"
#include "tempdir.h"

using platform::IniFile;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

const char kSample[] =
    "; comment line\r\n"
    "[Server]\r\n"
    "Host = ftp.example  \r\n"
    "port=21\r\n"
    "Quoted=\"  spaced  \"\r\n"
    "\r\n"
    "[ Set ]\r\n"
    "SoftDownloadUrl=http://x/y?a=b\r\n"
    "Count=12abc\r\n"
    "Word=abc\r\n";

}  // namespace

TEST(IniFile, ReadsWithPrivateProfileRules) {
  TempDir dir;
  WriteFile(dir / "set.ini", kSample);
  IniFile ini(dir / "set.ini");
  EXPECT_EQ(ini.ReadString("server", "HOST", "d"), "ftp.example");
  EXPECT_EQ(ini.ReadString("SERVER", "Quoted", "d"), "  spaced  ");
  EXPECT_EQ(ini.ReadString("set", "softdownloadurl", "d"), "http://x/y?a=b");
  EXPECT_EQ(ini.ReadString("Set", "missing", "d"), "d");
  EXPECT_EQ(ini.ReadString("Nope", "Host", "d"), "d");
  EXPECT_EQ(ini.ReadInteger("Server", "Port", 0), 21);
  EXPECT_EQ(ini.ReadInteger("Set", "Count", 5), 12);
  EXPECT_EQ(ini.ReadInteger("Set", "Word", 5), 5);
  EXPECT_EQ(ini.ReadSection("server"), (std::vector<std::string>{"Host", "port", "Quoted"}));
  EXPECT_TRUE(ini.SectionExists("SET"));
  EXPECT_FALSE(IniFile(dir / "absent.ini").ValueExists("Server", "Host"));
  EXPECT_EQ(IniFile(dir / "absent.ini").ReadString("Server", "Host", "dflt"), "dflt");
}

TEST(IniFile, WritesKeepEveryOtherLine) {
  TempDir dir;
  WriteFile(dir / "set.ini", kSample);
  IniFile ini(dir / "set.ini");
  ini.WriteString("SERVER", "PORT", "2121");      // existing key, other case
  ini.WriteString("server", "User", "anon");      // new key of an existing section
  ini.WriteString("Extra", "Key", "v");           // new section
  std::string expected = kSample;
  expected.replace(expected.find("port=21"), 7, "PORT=2121");
  expected.insert(expected.find("\r\n\r\n[ Set ]") + 2, "User=anon\r\n");
  expected += "[Extra]\r\nKey=v\r\n";
  EXPECT_EQ(ReadFile(dir / "set.ini"), expected);

  ini.DeleteKey("server", "user");
  ini.DeleteKey("server", "never-there");
  EXPECT_EQ(ini.ReadString("Server", "User", "gone"), "gone");
}

TEST(IniFile, WriteCreatesTheFile) {
  TempDir dir;
  IniFile ini(dir / "Config.ini");
  ini.WriteInteger("set", "AutoPlayInterval", 3);
  EXPECT_EQ(ReadFile(dir / "Config.ini"), "[set]\r\nAutoPlayInterval=3\r\n");
  // A last line without a line end gets one before the next entry.
  WriteFile(dir / "x.ini", "[a]\r\nk=1");
  IniFile(dir / "x.ini").WriteString("b", "k", "2");
  EXPECT_EQ(ReadFile(dir / "x.ini"), "[a]\r\nk=1\r\n[b]\r\nk=2\r\n");
}

TEST(IniFile, FailedWriteLeavesThePreviousFileWhole) {
  TempDir dir;
  WriteFile(dir / "set.ini", kSample);
  IniFile ini(dir / "set.ini");
  // A file-size limit makes the write fail as a full disk would.
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 64;
  setrlimit(RLIMIT_FSIZE, &small);
  EXPECT_THROW(ini.WriteString("Server", "Big", std::string(4096, 'x')), platform::IniError);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(ReadFile(dir / "set.ini"), kSample);
  // No temporary file is left beside it.
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

namespace {

bool WriteProcFile(const char* path, const std::string& text) {
  FILE* f = fopen(path, "w");
  if (!f) return false;
  const bool ok = fputs(text.c_str(), f) >= 0;
  return fclose(f) == 0 && ok;
}

// Makes `folder` read-only for this process alone: a read-only bind mount in a
// mount namespace of its own, inside a user namespace where the caller (root or
// not) is root. Root cannot write there either. Only for a forked child.
bool MakeReadOnly(const std::string& folder) {
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  if (!WriteProcFile("/proc/self/setgroups", "deny") ||
      !WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
    return false;
  return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
         mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

}  // namespace

// A folder nobody may write to, root included: the write raises with the file
// and the cause in Chinese, and the file is as it was.
TEST(IniFile, ReadOnlyFolderRaises) {
  TempDir dir;
  WriteFile(dir / "a.ini", kSample);
  const testsupport::ForkedResult child = testsupport::RunForked([&] {
    if (!MakeReadOnly(dir.path())) _exit(77);
    try {
      IniFile(dir / "a.ini").WriteString("s", "k", "v");
    } catch (const platform::IniError& e) {
      return std::string(e.what());
    }
    return std::string("written");
  });
  const int status = child.status;
  const std::string& report = child.report;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no user or mount namespaces here";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(report, "无法在文件夹中创建文件“" + dir.path().substr(0, dir.path().size() - 1) + "”：文件系统只读");
  EXPECT_EQ(ReadFile(dir / "a.ini"), kSample);
}

// An ini file that exists but cannot be read ("Update.ini" 0200 for the user):
// reads give the defaults, a write fails with the file's name and the cause and
// leaves every line it holds. Run as another user (root reads any file).
TEST(IniFile, AFileThatCannotBeReadIsNeverWritten) {
  TempDir dir;
  std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
  const std::string path = dir / "Update.ini";
  const std::string installed = "[FileVer]\r\na.txt=2.0.0.0\r\nb.zip=3.0.0.0\r\n";
  WriteFile(path, installed);
  ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  std::filesystem::permissions(path, std::filesystem::perms::owner_write);
  const testsupport::ForkedResult child = testsupport::RunForked([&] {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(77);
    IniFile ini(path);
    std::string report = ini.ReadString("FileVer", "a.txt", "(default)");
    std::string why;
    report += ini.Readable(&why) ? "|readable" : "|" + why;
    for (auto write : {+[](IniFile& f) { f.WriteString("FileVer", "c.txt", "1"); },
                       +[](IniFile& f) { f.DeleteKey("FileVer", "a.txt"); }}) {
      try {
        write(ini);
        report += "|written";
      } catch (const platform::IniError& e) {
        report += std::string("|") + e.what();
      }
    }
    return report;
  });
  if (WIFEXITED(child.status) && WEXITSTATUS(child.status) == 77) GTEST_SKIP() << "cannot become another user";
  const std::string refused = "无法读取文件“" + path + "”：没有权限";
  EXPECT_EQ(child.report, "(default)|" + refused + "|" + refused + "，未写入|" + refused + "，未写入");
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(ReadFile(path), installed);
}

// A settings file kept as a link is written at the link's target, which the
// link keeps pointing to.
TEST(IniFile, ALinkIsWrittenThrough) {
  TempDir dir, elsewhere;
  WriteFile(elsewhere / "Config.ini", "[set]\r\nkeep=1\r\n");
  std::filesystem::create_directory_symlink(elsewhere.path(), dir / "shared");
  std::filesystem::create_symlink("shared/Config.ini", dir / "Config.ini");  // relative, through a linked folder
  IniFile ini(dir / "Config.ini");
  ini.WriteString("set", "new", "2");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "Config.ini"));
  EXPECT_EQ(ReadFile(elsewhere / "Config.ini"), "[set]\r\nkeep=1\r\nnew=2\r\n");
  for (const auto& e : std::filesystem::directory_iterator(elsewhere.path()))
    EXPECT_EQ(e.path().filename(), "Config.ini");  // no temporary left beside it
}
