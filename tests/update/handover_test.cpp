// Updates end to end with the real programs: release copies of Quillvex and
// Patchmule stamped 1.0.0.1 in a program folder, an update made by
// scripts/make-update on a real FTP server (pyftpdlib on 127.0.0.1), and the
// main window's start-up check answered by the test.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QApplication>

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
#include "update/updatelock.h"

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
  fs::create_directories(fs::path(to).parent_path());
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

// The user: answers Yes and keeps what the check tells.
struct AnswerYes : IUpdateUi {
  int asked = 0;
  std::vector<std::string> told;
  bool AskUpdate() override {
    ++asked;
    return true;
  }
  void OpenUrl(const std::string&) override { ADD_FAILURE() << "no home page expected"; }
  void ShowUpdateFailed(const std::string& message) override { told.push_back(message); }
};

const std::string kShuoming = "\xE8\xAF\xB4\xE6\x98\x8E.txt";  // 说明.txt on disk
const std::string kWendang = "\xE6\x96\x87\xE6\xA1\xA3";        // 文档

class Handover : public ::testing::Test {
 protected:
  void SetUp() override {
    // The installed release, 1.0.0.1.
    StampedCopy(QVX_QUILLVEX, app_ / "Quillvex", "1.0.0.1");
    StampedCopy(QVX_PATCHMULE, app_ / "Patchmule", "1.0.0.1");
    fs::permissions(app_ / "Quillvex", fs::perms(0755));
    WriteFile(app_ / "Update.ini", "[FileVer]\r\nQuillvex=1.0.0.1\r\ndata.zip=1.0.0.1\r\n");
    // Nothing of the restarted Quillvex may leave loopback or the test's folders.
    WriteFile(app_ / "Config.ini", "[set]\r\nSiteRoot=http://127.0.0.1:1\r\nAutoRun=0\r\n");
    setenv("XDG_CONFIG_HOME", (app_ / "xdg").c_str(), 1);
    setenv("XDG_DATA_HOME", (app_ / "xdg-data").c_str(), 1);
  }
  void TearDown() override {
    // Whatever the outcome, no program of the folder outlives the test.
    platform::TerminateProcessesByPath(app_ / "Patchmule");
    platform::TerminateProcessesByPath(app_ / "Quillvex");
  }

  // Publishes with scripts/make-update into the server's "upd" and serves it.
  void Publish(const std::vector<std::string>& args) {
    std::vector<std::string> command = {"/usr/bin/python3", QVX_MAKE_UPDATE, server_ / "upd"};
    command.insert(command.end(), args.begin(), args.end());
    ASSERT_TRUE(RunToEnd(command));
    if (!ftp_) ftp_ = std::make_unique<FtpServerProcess>(server_.path(), "zob", "secret");
    WriteFile(app_ / "set.ini", "[Server]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(ftp_->port()) +
                                    "\r\nuserName=zob\r\npass=secret\r\npath=/upd\r\n");
  }

  // Quillvex's start-up in this process, through the window's creation and
  // showing (the download and the question follow on the update thread); true
  // when it handed over to Patchmule.
  bool StartQuillvex(AnswerYes& user) {
    platform::SetProgramFolder(app_.path());
    TMainForm::Questions q;
    q.UpdateUi = &user;
    bool handed_over;
    {
      TMainForm form(q);
      if (!form.FHandedOver) {
        form.show();
        EXPECT_TRUE(WaitUntil([&] { return !form.UpdateCheckRunning(); }, 60000));
      }
      handed_over = form.FHandedOver;
    }
    platform::SetProgramFolder("");
    return handed_over;
  }

  // The Quillvex that Patchmule restarted with "UPDATE" (0 when none within a minute).
  pid_t Restarted() {
    pid_t restarted = 0;
    WaitUntil([&] {
      for (const platform::ProcessEntry& p : platform::ListProcesses())
        if (p.exe == app_ / "Quillvex" && CommandLine(p.pid) == std::vector<std::string>{app_ / "Quillvex", "UPDATE"})
          restarted = p.pid;
      return restarted != 0;
    }, 60000);
    return restarted;
  }

  // Patchmule has ended (its lock is free and no copy of it runs).
  bool PatchmuleEnded() {
    return WaitUntil([&] {
      if (TUpdateLock::IsHeld(app_ / "Patchmule.lock")) return false;
      for (const platform::ProcessEntry& p : platform::ListProcesses())
        if (p.exe == app_ / "Patchmule") return false;
      return true;
    }, 60000);
  }

  std::string LogText() {
    std::string text;
    // One folder for both programs, in the letter case of whichever made it.
    for (auto& f : fs::directory_iterator(platform::ResolvePath(app_.path(), "Log"))) text += ReadFile(f.path());
    return text;
  }

  TempDir app_, server_, stage_;
  std::unique_ptr<FtpServerProcess> ftp_;
};

mode_t Mode(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

// The publisher's update: a package holding Quillvex 1.0.0.2 stored 0644, the
// data file in another letter case and Chinese names; a plain file with a
// Chinese name; and a list that also offers "renewal.ini". A stale "Data.Zip"
// lies in the folder.
TEST_F(Handover, YesInstallsThePackageAndRestartsTheNewQuillvex) {
  WriteFile(app_ / "data/keep.txt", "keep 1");
  WriteFile(app_ / "Data.Zip", "a stale copy");
  StampedCopy(QVX_QUILLVEX, stage_ / "pkg/Quillvex", "1.0.0.2");
  fs::permissions(stage_ / "pkg/Quillvex", fs::perms(0644));
  WriteFile(stage_ / "pkg/DATA/keep.txt", "keep 2");
  WriteFile(stage_ / ("pkg/" + kWendang + "/" + kShuoming), "in the package");
  WriteFile(stage_ / ("plain/" + kShuoming), "plain");
  Publish({stage_ / ("plain/" + kShuoming) + "=1.0.0.2", "--package", "data.zip=" + stage_ / "pkg@1.0.0.2"});
  // A hostile line: the waiting list itself offered as an update file.
  WriteFile(server_ / "upd/renewal.ini", "[FileVer]\r\n");
  std::ofstream(server_ / "upd/Update.ini", std::ios::app) << "renewal.ini=9.9.9.9\r\n";

  AnswerYes yes;
  EXPECT_TRUE(StartQuillvex(yes));  // Quillvex ends, Patchmule takes over
  EXPECT_EQ(yes.asked, 1);
  const pid_t restarted = Restarted();
  ASSERT_NE(restarted, 0);
  // The program running is the new one, it is the installed file, and it can run.
  EXPECT_EQ(GetFileVersionText("/proc/" + std::to_string(restarted) + "/exe"), "1.0.0.2");
  EXPECT_EQ(GetFileVersionText(app_ / "Quillvex"), "1.0.0.2");
  EXPECT_EQ(Mode(app_ / "Quillvex"), 0755u);
  platform::IniFile installed(app_ / "Update.ini");
  EXPECT_EQ(installed.ReadString("FileVer", "data.zip", ""), "1.0.0.2");
  EXPECT_EQ(installed.ReadString("FileVer", "说明.txt", ""), "1.0.0.2");
  EXPECT_EQ(ReadFile(app_ / "data/keep.txt"), "keep 2");
  EXPECT_FALSE(Exists(app_ / "DATA"));
  EXPECT_EQ(ReadFile(app_ / kShuoming), "plain");
  EXPECT_EQ(ReadFile(app_ / (kWendang + "/" + kShuoming)), "in the package");
  EXPECT_FALSE(Exists(app_ / "Data.Zip"));  // the stale copy was overwritten and unpacked
  // The restarted Quillvex finds nothing newer and clears the update folder.
  EXPECT_TRUE(WaitUntil([&] { return !Exists(app_ / "Update"); }, 60000));
  const std::string log = LogText();
  EXPECT_NE(log.find("拒绝下载保留的文件名：renewal.ini"), std::string::npos);
  EXPECT_NE(log.find(":主程序启动完成！\r\n"), std::string::npos);
  EXPECT_EQ(log.find("更新失败"), std::string::npos);
}

// A damaged package: Patchmule fails, leaves the folder as it was and starts the
// old Quillvex again; a start tells the user once, fetches the package again
// (fixed meanwhile at the same version) and installs it.
TEST_F(Handover, ADamagedPackageIsToldAtTheNextStartAndTheFixedCopyInstalled) {
  WriteFile(stage_ / "pkg/data/keep.txt", "keep 2");
  Publish({"--package", "data.zip=" + stage_ / "pkg@1.0.0.2"});
  const std::string good = ReadFile(server_ / "upd/data.zip");
  WriteFile(server_ / "upd/data.zip", good.substr(0, good.size() / 2));  // cut short on the server

  AnswerYes first;
  EXPECT_TRUE(StartQuillvex(first));
  ASSERT_TRUE(PatchmuleEnded());
  EXPECT_NE(LogText().find("更新失败：更新包无法解开：data.zip"), std::string::npos);
  EXPECT_FALSE(Exists(app_ / "data/keep.txt"));
  EXPECT_TRUE(first.told.empty());
  // The old Quillvex runs again (it would tell the failure in a window that
  // nobody answers here): it is ended, and the test's own start tells it.
  ASSERT_NE(Restarted(), 0);
  platform::TerminateProcessesByPath(app_ / "Quillvex");
  ASSERT_TRUE(platform::WaitUntilEnded(app_ / "Quillvex", 10000));

  WriteFile(server_ / "upd/data.zip", good);  // the publisher mends it, same version
  AnswerYes second;
  EXPECT_TRUE(StartQuillvex(second));
  ASSERT_EQ(second.told.size(), 1u);
  EXPECT_EQ(second.told[0].rfind("更新失败：更新包无法解开：data.zip", 0), 0u) << second.told[0];
  EXPECT_EQ(second.asked, 1);
  ASSERT_NE(Restarted(), 0);
  EXPECT_EQ(ReadFile(app_ / "data/keep.txt"), "keep 2");
  EXPECT_EQ(platform::IniFile(app_ / "Update.ini").ReadString("FileVer", "data.zip", ""), "1.0.0.2");
  // Installed: the record goes with the rest of the update folder.
  EXPECT_TRUE(WaitUntil([&] { return !Exists(app_ / "Update"); }, 60000));
}
