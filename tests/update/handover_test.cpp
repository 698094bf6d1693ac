// An update end to end with the real programs: release copies of Quillvex and
// Patchmule stamped 1.0.0.1 in a program folder, an update made by
// scripts/make-update from copies stamped 1.0.0.2 on a real FTP server, and the
// main window's update prompt answered Yes.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/mainform.h"
#include "common/helpers.h"
#include "ftpfixture.h"
#include "platform/folders.h"
#include "platform/inifile.h"
#include "platform/process.h"
#include "tempdir.h"
#include "qtwait.h"

using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

namespace {

// Runs a program to its end; true when it exits with 0.
bool RunToEnd(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A copy of a built program with another version stamp (same length as the
// build's, so the section keeps its size).
void StampedCopy(const std::string& from, const std::string& to, const std::string& version) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  const std::string text = to + ".version";
  std::ofstream(text, std::ios::binary) << version << '\0';
  ASSERT_TRUE(RunToEnd({"/usr/bin/objcopy", "--update-section", ".qvx_version=" + text, to}));
  fs::remove(text);
  ASSERT_EQ(GetFileVersionText(to), version);
}

using testsupport::WaitUntil;

// The arguments a process was started with.
std::vector<std::string> CommandLine(pid_t pid) {
  std::string raw = ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
  std::vector<std::string> out;
  for (size_t start = 0; start < raw.size();) {
    size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    out.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

struct AnswerYes : IUpdateUi {
  int asked = 0;
  bool AskUpdate() override {
    ++asked;
    return true;
  }
  void OpenUrl(const std::string&) override { ADD_FAILURE() << "no home page expected"; }
};

}  // namespace

TEST(Handover, YesReplacesAndRestartsQuillvexAtTheNewVersion) {
  TempDir app, server, stage;
  // The installed release, 1.0.0.1, with a data file in its own letter case.
  StampedCopy(QVX_QUILLVEX, app / "Quillvex", "1.0.0.1");
  StampedCopy(QVX_PATCHMULE, app / "Patchmule", "1.0.0.1");
  WriteFile(app / "data/keep.txt", "keep 1");
  WriteFile(app / "Update.ini", "[FileVer]\r\nQuillvex=1.0.0.1\r\ndata.zip=1.0.0.1\r\n");
  // Nothing of the restarted Quillvex may leave loopback or the test's folders.
  WriteFile(app / "Config.ini", "[set]\r\nSiteRoot=http://127.0.0.1:1\r\nAutoRun=0\r\n");
  setenv("XDG_CONFIG_HOME", (app / "xdg").c_str(), 1);

  // The publisher's update: Quillvex 1.0.0.2 and a package with the data file in
  // another letter case and a UTF-8 name.
  StampedCopy(QVX_QUILLVEX, stage / "Quillvex", "1.0.0.2");
  WriteFile(stage / "pkg/DATA/keep.txt", "keep 2");
  const std::string utf8_name = "\xE6\x96\x87\xE4\xBB\xB6.txt";  // 文件.txt
  WriteFile(stage / ("pkg/" + utf8_name), "utf8");
  ASSERT_TRUE(RunToEnd({"/usr/bin/python3", QVX_MAKE_UPDATE, server / "upd", stage / "Quillvex",
                        "--package", "data.zip=" + stage / "pkg@1.0.0.2"}));
  FtpServerProcess ftp(server.path(), "zob", "secret");
  WriteFile(app / "set.ini", "[Server]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(ftp.port()) +
                                 "\r\nuserName=zob\r\npass=secret\r\npath=/upd\r\n");

  // Whatever the outcome, no program of the folder outlives the test.
  struct StopPrograms {
    std::string folder;
    ~StopPrograms() {
      platform::TerminateProcessesByPath(folder + "Patchmule");
      platform::TerminateProcessesByPath(folder + "Quillvex");
    }
  } stop_programs{app.path()};

  platform::SetProgramFolder(app.path());
  AnswerYes yes;
  TMainForm::Questions q;
  q.UpdateUi = &yes;
  {
    TMainForm form(q);
    EXPECT_EQ(yes.asked, 1);
    EXPECT_TRUE(form.FHandedOver);  // Quillvex ends, Patchmule takes over
  }
  platform::SetProgramFolder("");

  // Patchmule restarts Quillvex with "UPDATE".
  pid_t restarted = 0;
  ASSERT_TRUE(WaitUntil([&] {
    for (const platform::ProcessEntry& p : platform::ListProcesses())
      if (p.exe == app / "Quillvex" && CommandLine(p.pid) == std::vector<std::string>{app / "Quillvex", "UPDATE"})
        restarted = p.pid;
    return restarted != 0;
  }, 60000));
  // The program running is the new one, and it is the installed file.
  EXPECT_EQ(GetFileVersionText("/proc/" + std::to_string(restarted) + "/exe"), "1.0.0.2");
  EXPECT_EQ(GetFileVersionText(app / "Quillvex"), "1.0.0.2");
  struct stat st;
  ASSERT_EQ(stat((app / "Quillvex").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  platform::IniFile installed(app / "Update.ini");
  EXPECT_EQ(installed.ReadString("FileVer", "Quillvex", ""), "1.0.0.2");
  EXPECT_EQ(installed.ReadString("FileVer", "data.zip", ""), "1.0.0.2");
  EXPECT_EQ(ReadFile(app / "data/keep.txt"), "keep 2");
  EXPECT_FALSE(Exists(app / "DATA"));
  EXPECT_EQ(ReadFile(app / utf8_name), "utf8");
  EXPECT_FALSE(Exists(app / "data.zip"));
  // The restarted Quillvex finds nothing newer and clears the update folder.
  EXPECT_TRUE(WaitUntil([&] { return !Exists(app / "Update"); }, 60000));
  const std::string patchmule_log = [&] {
    std::string text;
    for (auto& f : fs::directory_iterator(app / "Log")) text += ReadFile(f.path());
    return text;
  }();
  EXPECT_NE(patchmule_log.find(":主程序启动完成！\r\n"), std::string::npos);
  EXPECT_EQ(patchmule_log.find("更新失败"), std::string::npos);
}
