#include "platform/inifile.h"

#include <signal.h>
#include <sys/resource.h>

#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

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

TEST(IniFile, ReadOnlyFolderRaises) {
  if (geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  TempDir dir;
  std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  EXPECT_THROW(IniFile(dir / "a.ini").WriteString("s", "k", "v"), platform::IniError);
}
