// The update client against a real FTP server (pyftpdlib on a loopback port).
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "ftpfixture.h"
#include "update/updatenames.h"
#include "platform/folders.h"
#include "platform/inifile.h"
#include "platform/process.h"
#include "tempdir.h"
#include "wait.h"
#include "update/downzobupdate.h"
#include "update/failurerecord.h"
#include "update/journal.h"
#include "update/updatecheck.h"
#include "update/updatelock.h"
#include "update/zobupdate.h"

using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
using namespace std::chrono_literals;

TEST(Versions, Comparison) {
  struct Case {
    const char *installed, *offered;
    bool newer;
  } cases[] = {
      {"1.9.9.9", "2.0.0.0", true},
      {"1.1.0.0", "1.0.0.9", true},   // fourth position decides
      {"1.2.0.0", "1.1.5.0", true},   // not an ordered comparison
      {"1.2.0.0", "1.2.0.0", false},
      {"1.0.0.0", "1.0.0.0", false},
      {" 1 . 0 . 0 . 0 ", "1.0.0.1", true},
      {"1.0.0.0", "1.2.3", false},    // three fields: not newer
      {"", "2.0.0.0", false},
      {"1.0.0.0", "1..2.3", true},    // four fields: 1, 0, 2, 3
      {"1.0.0.0", "x.0.0.1", true},   // a field that is not a number counts as 0
  };
  for (const Case& c : cases) EXPECT_EQ(IsNewerVersion(c.installed, c.offered), c.newer) << c.installed << " / " << c.offered;
  TVersion v;
  ASSERT_TRUE(ParseVersion("1..2.3", v));
  EXPECT_EQ(v.v[1], 0);
  EXPECT_FALSE(ParseVersion("1.2.3.", v));
}

TEST(Versions, ZobUpdateLists) {
  TempDir dir;
  WriteFile(dir / "Update.ini", "[FileVer]\r\nb.zip=2.0.0.0\r\nA.dat=\r\n");
  TZobUpdate list;
  list.LoadFromFile(dir / "Update.ini");
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.NameAt(0), "b.zip");
  EXPECT_EQ(list.VersionAt(1), "");  // an empty value is not the default
  EXPECT_EQ(list.NameAt(2), "");
  EXPECT_EQ(list.VersionAt(2), "1.0.0.0");
  EXPECT_EQ(list.VersionOf("B.ZIP"), "2.0.0.0");
  EXPECT_EQ(list.VersionOf("never"), "1.0.0.0");
  TZobUpdate missing;
  missing.LoadFromFile(dir / "none.ini");
  EXPECT_EQ(missing.Count(), 0);
}

namespace {

class UpdateSession : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetProgramFolder(app_.path()); }
  void TearDown() override { platform::SetProgramFolder(""); }

  // The server offers `offered` ("name=version" lines) and the files given.
  // The server's names on disk are UTF-8 (as `files` gives them); the list is GBK.
  void Serve(const std::string& offered, const std::vector<std::pair<std::string, std::string>>& files,
             const FtpServerProcess::Options& options = {}) {
    WriteFile(server_dir_ / "upd/Update.ini", "[FileVer]\r\n" + offered);
    for (const auto& [name, bytes] : files) WriteFile(server_dir_ / ("upd/" + name), bytes);
    server_ = std::make_unique<FtpServerProcess>(server_dir_.path(), "zob", "secret", options);
    WriteSetIni(server_->port(), "secret", "/upd");
  }
  void WriteSetIni(int port, const std::string& pass, const std::string& path) {
    WriteFile(app_ / "set.ini", "[Server]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(port) +
                                    "\r\nuserName=zob\r\npass=" + pass + "\r\npath=" + path + "\r\n");
  }
  void Run() {
    TDownZobUpdate session;
    session.Execute();
  }
  // Everything Quillvex logged today and before (one file a day).
  std::string LogText() {
    std::string text;
    if (Exists(app_ / "log"))
      for (auto& f : std::filesystem::directory_iterator(app_ / "log")) text += ReadFile(f.path());
    return text;
  }
  std::string Waiting(const std::string& name) {
    return platform::IniFile(app_ / "Update/Renewal.Ini").ReadString("FileVer", name, "(none)");
  }

  TempDir app_, server_dir_;
  std::unique_ptr<FtpServerProcess> server_;
};

}  // namespace

TEST_F(UpdateSession, NothingListeningEndsQuietlyAndQuickly) {
  auto start = std::chrono::steady_clock::now();
  Run();  // no set.ini: 127.0.0.1:21 as administrator
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
  EXPECT_FALSE(Exists(app_ / "Update"));
  EXPECT_FALSE(Exists(app_ / "NewList.ini"));
}

TEST_F(UpdateSession, EqualVersionsDownloadNothing) {
  WriteFile(app_ / "Update.ini", "[FileVer]\r\na.dat=1.2.0.0\r\n");
  Serve("a.dat=1.2.0.0\r\nb.dat=1.0.0.0\r\n", {{"a.dat", "A"}, {"b.dat", "B"}});
  Run();
  EXPECT_FALSE(Exists(app_ / "Update"));
  EXPECT_FALSE(Exists(app_ / "NewList.ini"));
}

TEST_F(UpdateSession, DownloadsNewerFilesAndRecordsThem) {
  // a.dat was never installed (1.0.0.0); c.dat is waiting at exactly its offered
  // version; d.dat waits at an older offer and is fetched again.
  WriteFile(app_ / "Update/c.dat", "old c");
  WriteFile(app_ / "Update/d.dat", "old d");
  WriteFile(app_ / "Update/Renewal.Ini", "[FileVer]\r\nc.dat=1.0.0.3\r\nd.dat=1.0.0.1\r\n");
  Serve("a.dat=1.0.0.1\r\nc.dat=1.0.0.3\r\nd.dat=1.0.0.2\r\n",
        {{"a.dat", std::string(100000, 'a') + "\x00\xFF\r\n"}, {"c.dat", "new c"}, {"d.dat", "new d"}});
  Run();
  EXPECT_EQ(ReadFile(app_ / "Update/a.dat"), std::string(100000, 'a') + "\x00\xFF\r\n");  // byte-exact
  EXPECT_EQ(ReadFile(app_ / "Update/c.dat"), "old c");
  EXPECT_EQ(ReadFile(app_ / "Update/d.dat"), "new d");
  EXPECT_EQ(Waiting("a.dat"), "1.0.0.1");
  EXPECT_EQ(Waiting("d.dat"), "1.0.0.2");
  EXPECT_FALSE(Exists(app_ / "NewList.ini"));
}

TEST_F(UpdateSession, StopsAtTheFirstMissingFile) {
  Serve("one.dat=2.0.0.0\r\ntwo.dat=2.0.0.0\r\nthree.dat=2.0.0.0\r\n", {{"one.dat", "1"}, {"three.dat", "3"}});
  Run();
  EXPECT_EQ(ReadFile(app_ / "Update/one.dat"), "1");
  EXPECT_FALSE(Exists(app_ / "Update/two.dat"));
  EXPECT_FALSE(Exists(app_ / "Update/three.dat"));
  EXPECT_EQ(platform::IniFile(app_ / "Update/Renewal.Ini").ReadSection("FileVer"), std::vector<std::string>{"one.dat"});
}

TEST_F(UpdateSession, WrongPasswordOrMissingFolderDownloadNothing) {
  Serve("one.dat=2.0.0.0\r\n", {{"one.dat", "1"}});
  WriteSetIni(server_->port(), "wrong", "/upd");
  Run();
  EXPECT_FALSE(Exists(app_ / "Update"));
  WriteSetIni(server_->port(), "secret", "/no-such-folder");
  Run();
  EXPECT_FALSE(Exists(app_ / "Update"));
  WriteSetIni(server_->port(), "secret", "/upd");
  Run();
  EXPECT_TRUE(Exists(app_ / "Update/one.dat"));
}

TEST_F(UpdateSession, ABrokenTransferLeavesNoFileUnderItsName) {
  // The server dies once part of the file is on its way.
  FtpServerProcess::Options dies;
  dies.die_after = 100000;
  Serve("small.dat=2.0.0.0\r\nbig.dat=2.0.0.0\r\n", {{"small.dat", "s"}, {"big.dat", std::string(2 << 20, 'b')}}, dies);
  Run();
  EXPECT_EQ(ReadFile(app_ / "Update/small.dat"), "s");
  EXPECT_FALSE(Exists(app_ / "Update/big.dat"));
  EXPECT_EQ(Waiting("big.dat"), "(none)");
  std::vector<std::string> left;
  for (auto& f : std::filesystem::directory_iterator(app_ / "Update")) left.push_back(f.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"Renewal.Ini", "small.dat"}));
}

// A server that sends a byte every half second: the session ends at its whole
// bound ("UpdateTimeLimit"), says so in the log, and downloads nothing.
TEST_F(UpdateSession, TheWholeSessionEndsAtItsTimeLimit) {
  FtpServerProcess::Options slow;
  slow.throttle = 2;  // bytes a second: above the per-file floor of one
  Serve("a.dat=2.0.0.0\r\nb.dat=2.0.0.0\r\n", {{"a.dat", "A"}, {"b.dat", "B"}}, slow);
  std::ofstream(app_ / "set.ini", std::ios::app) << "UpdateTimeLimit=1\r\n";
  const TUpdateResult result = RunUpdateSession();
  EXPECT_EQ(result.Kind, TUpdateResult::urFailed);
  EXPECT_EQ(result.Message, "无法下载更新：无法读取服务器的版本列表（超过时间限制）");
  EXPECT_NE(LogText().find("更新检查超过时间限制，已结束"), std::string::npos) << LogText();
  EXPECT_FALSE(Exists(app_ / "Update"));
  EXPECT_FALSE(Exists(app_ / "NewList.ini"));
}

// A raised stop ends a session in progress (the window is going): were it
// not, the slow list would hold the test for twenty seconds.
TEST_F(UpdateSession, AStopEndsTheSession) {
  FtpServerProcess::Options slow;
  slow.throttle = 2;
  Serve("a.dat=2.0.0.0\r\n", {{"a.dat", "A"}}, slow);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto result = std::async(std::launch::async, [stop] { return RunUpdateSession(stop); });
  stop->store(true);  // while it connects or reads the version list, whichever it is at
  const std::string message = result.get().Message;
  EXPECT_NE(message.find("已取消"), std::string::npos) << message;
}

// Files are downloaded only while their total stays under the limit (the
// server's SIZE says a file would pass it before its bytes come) and the disk
// keeps its reserve free; what was not downloaded is asked about by nobody.
TEST_F(UpdateSession, NothingPastTheSizeLimitOrTheFreeSpaceIsDownloaded) {
  const std::string mib(1 << 20, 'm');
  Serve("a.dat=2.0.0.0\r\nb.dat=2.0.0.0\r\n", {{"a.dat", mib}, {"b.dat", mib}});
  {
    TDownZobUpdate session;
    session.MaxDownloadBytes = (3u << 20) / 2;  // room for one of them
    session.Execute();
    EXPECT_TRUE(session.Reached());
    EXPECT_EQ(session.Failure(), "无法下载b.dat（更新文件过大）");
  }
  EXPECT_EQ(ReadFile(app_ / "Update/a.dat"), mib);
  EXPECT_FALSE(Exists(app_ / "Update/b.dat"));
  EXPECT_EQ(Waiting("b.dat"), "(none)");
  EXPECT_NE(LogText().find("更新文件超过大小限制或磁盘空间不足，未下载：b.dat"), std::string::npos) << LogText();

  // A disk without the reserve free takes nothing; no question follows.
  std::filesystem::remove_all(app_ / "Update");
  {
    TDownZobUpdate session;
    session.MinFreeBytes = std::filesystem::space(app_.path()).available + (100u << 20);
    session.Execute();
    EXPECT_EQ(session.Failure(), "磁盘空间不足");
  }
  EXPECT_FALSE(Exists(app_ / "Update"));
  EXPECT_NE(LogText().find("磁盘空间不足，更新文件未下载：a.dat"), std::string::npos) << LogText();
  struct Asks : IUpdateUi {
    int asked = 0;
    bool AskUpdate() override { return ++asked, false; }
    void OpenUrl(const std::string&) override {}
  } ui;
  EXPECT_TRUE(OfferUpdate(ui, ""));
  EXPECT_EQ(ui.asked, 0);
}

// What a check the user asked for tells.
TEST_F(UpdateSession, TheSessionsThreeOutcomes) {
  WriteSetIni(1, "x", "/");  // nothing listens
  TUpdateResult r = RunUpdateSession();
  EXPECT_EQ(r.Kind, TUpdateResult::urFailed);
  EXPECT_EQ(r.Message, "无法连接更新服务器：连接被拒绝或服务器不可达");
  WriteFile(app_ / "Update.ini", "[FileVer]\r\na.dat=2.0.0.0\r\n");
  Serve("a.dat=2.0.0.0\r\n", {{"a.dat", "A"}});
  r = RunUpdateSession();
  EXPECT_EQ(r.Kind, TUpdateResult::urUpToDate);
  EXPECT_EQ(r.Message, "已是最新版本");
  WriteFile(server_dir_ / "upd/Update.ini", "[FileVer]\r\na.dat=2.0.0.1\r\n");
  r = RunUpdateSession();
  EXPECT_EQ(r.Kind, TUpdateResult::urWaiting);
  EXPECT_EQ(r.Message, "");
}

TEST_F(UpdateSession, NamesThatAreNotPlainFileNamesAreSkipped) {
  // pyftpdlib would serve "../escaped.txt" from the folder above "upd".
  WriteFile(server_dir_ / "escaped.txt", "escaped");
  WriteFile(server_dir_ / "upd/sub/x.dat", "x");
  WriteFile(server_dir_ / "Quillvex", "hostile");
  WriteFile(app_ / "Quillvex", "installed");
  Serve("../Quillvex=2.0.0.0\r\n../escaped.txt=2.0.0.0\r\nsub/x.dat=2.0.0.0\r\n..=2.0.0.0\r\nsub\\x.dat=2.0.0.0\r\nok.dat=2.0.0.0\r\n",
        {{"ok.dat", "ok"}});
  Run();
  EXPECT_FALSE(Exists(app_ / "escaped.txt"));
  EXPECT_EQ(ReadFile(app_ / "Quillvex"), "installed");
  EXPECT_EQ(platform::IniFile(app_ / "Update/Renewal.Ini").ReadSection("FileVer"), std::vector<std::string>{"ok.dat"});
  std::vector<std::string> files;
  for (auto& f : std::filesystem::recursive_directory_iterator(app_ / "Update")) files.push_back(f.path().filename());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"Renewal.Ini", "ok.dat"}));
  const std::string log = LogText();
  for (const char* name : {"../Quillvex", "../escaped.txt", "sub/x.dat", "..", "sub\\x.dat"})
    EXPECT_NE(log.find(std::string("跳过无效的更新文件名：") + name + "\r\n"), std::string::npos) << name;
}

// "path" is used as given: from the server's root with a leading "/", else from
// the folder the login lands in (/home/zob here).
TEST_F(UpdateSession, PathIsAbsoluteOrFromTheLoginFolder) {
  WriteFile(server_dir_ / "home/zob/Update.ini", "[FileVer]\r\nlogin.dat=2.0.0.0\r\n");
  WriteFile(server_dir_ / "home/zob/login.dat", "login");
  WriteFile(server_dir_ / "pub/upd/Update.ini", "[FileVer]\r\nroot.dat=2.0.0.0\r\n");
  WriteFile(server_dir_ / "pub/upd/root.dat", "root");
  WriteFile(server_dir_ / "home/zob/pub/upd/Update.ini", "[FileVer]\r\nrelative.dat=2.0.0.0\r\n");
  WriteFile(server_dir_ / "home/zob/pub/upd/relative.dat", "relative");
  FtpServerProcess::Options home;
  home.home = "/home/zob";
  server_ = std::make_unique<FtpServerProcess>(server_dir_.path(), "zob", "secret", home);
  struct Case {
    const char* path;
    const char* file;
  } cases[] = {{"/pub/upd", "root.dat"}, {"pub/upd", "relative.dat"}, {"", "login.dat"}, {"/pub/upd/", "root.dat"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::filesystem::remove_all(app_ / "Update");
    WriteSetIni(server_->port(), "secret", c.path);
    Run();
    std::vector<std::string> got = platform::IniFile(app_ / "Update/Renewal.Ini").ReadSection("FileVer");
    EXPECT_EQ(got, std::vector<std::string>{c.file});
  }
}

// Reserved names would overwrite the waiting list, the version lists, the
// settings or the user's own files: never downloaded, whatever their case.
// The names the programs write while updating, the user's files and the
// programs' own folders are never downloaded; the publisher's "set.ini" and
// "UpdateFiles.ini" are, like any other file.
TEST_F(UpdateSession, ReservedNamesAreNeverDownloaded) {
  WriteFile(app_ / "Update/first.dat", "first");
  WriteFile(app_ / "Update/Renewal.Ini", "[FileVer]\r\nfirst.dat=2.0.0.0\r\n");
  const std::string waiting_before = ReadFile(app_ / "Update/Renewal.Ini");
  std::string offered, log_lines;
  std::vector<std::pair<std::string, std::string>> files;
  const std::vector<std::string> reserved = {"renewal.ini",     "UPDATE.INI",       "NewList.ini",   "CONFIG.INI",
                                             "myfavorites.xml", "MyHistory.XML",    "updatefailed.ini",
                                             "patchmule.lock",  ".patchmule-staging-AAAAAA", ".quillvex-0"};
  for (const std::string& name : reserved) {
    offered += name + "=9.9.9.9\r\n";
    files.push_back({name, "[FileVer]\r\nlost=1.0.0.0\r\n"});
  }
  for (const char* name : {"updatefiles.ini", "Set.ini", "first.dat", "ok.dat"}) {
    offered += std::string(name) + "=2.0.0.0\r\n";
    files.push_back({name, name});
  }
  Serve(offered, files);
  Run();
  // The waiting list keeps what it had and gains only the files that may come.
  EXPECT_EQ(platform::IniFile(app_ / "Update/Renewal.Ini").ReadSection("FileVer"),
            (std::vector<std::string>{"first.dat", "updatefiles.ini", "Set.ini", "ok.dat"}));
  EXPECT_EQ(ReadFile(app_ / "Update/Renewal.Ini").substr(0, waiting_before.size()), waiting_before);
  std::vector<std::string> in_update;
  for (auto& f : std::filesystem::directory_iterator(app_ / "Update")) in_update.push_back(f.path().filename());
  std::sort(in_update.begin(), in_update.end());
  EXPECT_EQ(in_update, (std::vector<std::string>{"Renewal.Ini", "Set.ini", "first.dat", "ok.dat", "updatefiles.ini"}));
  EXPECT_FALSE(Exists(app_ / "Update.ini"));
  const std::string log = LogText();
  for (const std::string& name : reserved)
    EXPECT_NE(log.find("拒绝下载保留的文件名：" + name + "\r\n"), std::string::npos) << name;
}

// Names on the server are UTF-8 (a server in the Windows code page has them in
// GBK); the list is GBK, as all lists; the file lands under its UTF-8 name.
TEST_F(UpdateSession, ChineseNamesAreFetchedAndStoredInUtf8) {
  const std::string utf8 = "\xE8\xAF\xB4\xE6\x98\x8E.txt";  // 说明.txt on disk
  for (const char* encoding : {"utf8", "gbk"}) {
    SCOPED_TRACE(encoding);
    std::filesystem::remove_all(app_ / "Update");
    FtpServerProcess::Options o;
    o.encoding = encoding;
    Serve("说明.txt=2.0.0.0\r\n", {{utf8, "notes"}}, o);
    Run();
    EXPECT_EQ(ReadFile(app_ / ("Update/" + utf8)), "notes");
    EXPECT_EQ(Waiting("说明.txt"), "2.0.0.0");
  }
}

namespace {

struct Ui : IUpdateUi {
  bool answer = false;
  int asked = 0;
  std::vector<std::string> opened, told;
  // What happens while the window says that an update is being installed, and
  // whether the user closes it.
  std::function<void()> while_waiting;
  bool close_window = false;
  int waited = 0;
  bool AskUpdate() override {
    ++asked;
    return answer;
  }
  void OpenUrl(const std::string& a) override { opened.push_back(a); }
  bool WaitForUpdater(const std::function<bool()>& finished) override {
    ++waited;
    if (close_window) return false;
    if (while_waiting) while_waiting();
    return testsupport::WaitFor(finished);
  }
  void ShowUpdateFailed(const std::string& message) override { told.push_back(message); }
};

class UpdatePrompt : public UpdateSession {
 protected:
  void SetUp() override {
    UpdateSession::SetUp();
    // Nothing listens on this port: the session fails at once.
    WriteSetIni(1, "x", "/");
    WriteFile(app_ / "Update/Renewal.Ini", "[FileVer]\r\nq.zip=2.0.0.0\r\n");
    WriteFile(app_ / "Update/q.zip", "z");
    WriteFile(app_ / "Renewal.Ini", "loose");
  }
};

}  // namespace

TEST_F(UpdatePrompt, WaitingListPromptsAndNoCleansUp) {
  Ui ui;
  EXPECT_TRUE(CheckForUpdate(ui, "http://home/"));
  EXPECT_EQ(ui.asked, 1);
  CleanUpdateLeftovers();
  EXPECT_FALSE(Exists(app_ / "Update"));
  EXPECT_FALSE(Exists(app_ / "Renewal.Ini"));
  // Nothing waiting: no prompt.
  EXPECT_TRUE(CheckForUpdate(ui, "http://home/"));
  EXPECT_EQ(ui.asked, 1);
}

// A package that a killed Patchmule left half-installed and that cannot be
// finished either way: the user is told at each start, and the rest goes on.
TEST_F(UpdatePrompt, AnInterruptedPackageThatCannotBeFinishedIsTold) {
  WriteFile(app_ / ".patchmule-staging-abc123/journal", "not a journal");
  for (int start = 1; start <= 2; ++start) {
    Ui ui;
    EXPECT_TRUE(CheckForUpdate(ui, ""));
    ASSERT_EQ(ui.told.size(), 1u);
    EXPECT_EQ(ui.told[0].rfind("更新失败：无法完成中断的更新：无法读取更新日志", 0), 0u) << ui.told[0];
    EXPECT_EQ(ui.asked, 1);  // the waiting update is still offered
  }
  EXPECT_TRUE(Exists(app_ / ".patchmule-staging-abc123/journal"));  // kept for the next attempt
}

TEST_F(UpdatePrompt, YesStartsPatchmuleOrOpensTheHomePage) {
  Ui ui;
  ui.answer = true;
  EXPECT_TRUE(CheckForUpdate(ui, "http://home/"));  // no Patchmule: home page, go on
  EXPECT_EQ(ui.opened, std::vector<std::string>{"http://home/"});
  EXPECT_NE(LogText().find("更新程序不存在：" + app_.path() + "Patchmule"), std::string::npos);

  WriteFile(app_ / "Patchmule", "#!/bin/sh\necho \"$#\" > \"$(dirname \"$0\")/started.txt\"\n");
  std::filesystem::permissions(app_ / "Patchmule", std::filesystem::perms::owner_all);
  EXPECT_FALSE(CheckForUpdate(ui, "http://home/"));  // stop
  testsupport::WaitFor([&] { return Exists(app_ / "started.txt") && ReadFile(app_ / "started.txt").ends_with("\n"); });
  EXPECT_EQ(ReadFile(app_ / "started.txt"), "0\n");  // started with no arguments
}

TEST_F(UpdatePrompt, TerminatesOnlyThePatchmuleOfThisFolder) {
  TempDir other;
  std::filesystem::copy_file("/bin/sleep", app_ / "Patchmule");
  std::filesystem::copy_file("/bin/sleep", other / "Patchmule");
  pid_t here = 0, there = 0;
  ASSERT_TRUE(platform::StartDetached(app_ / "Patchmule", {"30"}, &here));
  ASSERT_TRUE(platform::StartDetached(other / "Patchmule", {"30"}, &there));
  ASSERT_TRUE(testsupport::WaitExec(here, app_ / "Patchmule"));
  ASSERT_TRUE(testsupport::WaitExec(there, other / "Patchmule"));
  std::filesystem::remove(app_ / "Update/Renewal.Ini");  // nothing waiting
  Ui ui;
  EXPECT_TRUE(CheckForUpdate(ui, ""));
  testsupport::WaitFor([&] { return kill(here, 0) != 0; });
  EXPECT_NE(kill(here, 0), 0);
  EXPECT_EQ(kill(there, 0), 0);
  kill(there, SIGKILL);
}

TEST_F(UpdatePrompt, PatchmuleThatCannotStartIsToldRecordedAndCountsAsNo) {
  struct Case {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"not executable", [&] { WriteFile(app_ / "Patchmule", "#!/bin/sh\n"); }},
      {"not a program", [&] {
         WriteFile(app_ / "Patchmule", "no interpreter line");
         std::filesystem::permissions(app_ / "Patchmule", std::filesystem::perms::owner_all);
       }},
      {"a folder", [&] { std::filesystem::create_directories(app_ / "Patchmule"); }},
      // What the loader does when a library the program needs is missing.
      {"ends at once as the loader does", [&] {
         WriteFile(app_ / "Patchmule", "#!/bin/sh\nexit 127\n");
         std::filesystem::permissions(app_ / "Patchmule", std::filesystem::perms::owner_all);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(app_ / "Patchmule");
    std::filesystem::remove_all(app_ / "log");
    std::filesystem::remove(app_ / "Update/UpdateFailed.ini");
    c.make();
    Ui ui;
    ui.answer = true;
    EXPECT_TRUE(CheckForUpdate(ui, "http://home/"));  // go on
    EXPECT_EQ(ui.asked, 1);
    EXPECT_TRUE(ui.opened.empty());
    EXPECT_NE(LogText().find("无法启动更新程序：" + app_.path() + "Patchmule"), std::string::npos);
    // Told at once, and recorded against the waiting file's version.
    ASSERT_EQ(ui.told.size(), 1u);
    EXPECT_EQ(ui.told[0].rfind("更新失败：无法启动更新程序：" + app_.path() + "Patchmule", 0), 0u) << ui.told[0];
    EXPECT_NE(ui.told[0].find("将在下次启动时重新下载"), std::string::npos);
    platform::IniFile record(app_ / "Update/UpdateFailed.ini");
    EXPECT_EQ(record.ReadString("FileVer", "q.zip", ""), "2.0.0.0");
    EXPECT_EQ(record.ReadInteger("Failure", "Told", 0), 1);
    EXPECT_TRUE(Exists(app_ / "Update/q.zip"));  // left to the start-up's clean-up, as on No
  }
}

// A failure that Patchmule recorded is told once; the file that failed is never
// applied again as it is: the next session fetches it anew.
TEST_F(UpdateSession, AFailedUpdateIsToldOnceAndTheFailingFileFetchedAgain) {
  WriteFile(app_ / "Update/q.zip", "damaged");
  WriteFile(app_ / "Update/other.dat", "other");
  WriteFile(app_ / "Update/Renewal.Ini", "[FileVer]\r\nq.zip=2.0.0.0\r\nother.dat=2.0.0.0\r\n");
  TUpdateFailures(app_ / "Update/UpdateFailed.ini").Record("更新包无法解开：q.zip：更新包已损坏", {{"q.zip", "2.0.0.0"}});
  Serve("q.zip=2.0.0.0\r\nother.dat=2.0.0.0\r\n", {{"q.zip", "fixed"}, {"other.dat", "other"}});
  Ui ui;
  EXPECT_TRUE(CheckForUpdate(ui, ""));
  ASSERT_EQ(ui.told.size(), 1u);
  EXPECT_EQ(ui.told[0], "更新失败：更新包无法解开：q.zip：更新包已损坏\n失败的文件将重新下载。");
  EXPECT_EQ(ReadFile(app_ / "Update/q.zip"), "fixed");  // downloaded again
  EXPECT_EQ(Waiting("q.zip"), "2.0.0.0");
  EXPECT_EQ(Waiting("other.dat"), "2.0.0.0");
  EXPECT_EQ(ui.asked, 1);
  // Told once.
  EXPECT_TRUE(CheckForUpdate(ui, ""));
  EXPECT_EQ(ui.told.size(), 1u);
  EXPECT_EQ(ui.asked, 2);
}

// Each time Patchmule cannot start, the waiting versions count as failed once;
// a version that failed twice is no longer downloaded until a newer one is offered.
TEST_F(UpdateSession, AVersionThatFailedTwiceIsSkippedUntilANewerOne) {
  std::filesystem::create_directories(app_ / "Patchmule");  // it cannot start
  Serve("q.zip=2.0.0.0\r\n", {{"q.zip", "z"}});
  Ui ui;
  ui.answer = true;
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start);
    EXPECT_TRUE(CheckForUpdate(ui, ""));
    CleanUpdateLeftovers();
    EXPECT_EQ(ui.asked, start);
    ASSERT_EQ(ui.told.size(), static_cast<size_t>(start));
    EXPECT_EQ(ui.told.back().find("已两次更新失败") != std::string::npos, start == 2) << ui.told.back();
    EXPECT_TRUE(Exists(app_ / "Update/UpdateFailed.ini"));  // kept by the clean-up
  }
  EXPECT_TRUE(CheckForUpdate(ui, ""));  // nothing downloaded, nothing asked
  EXPECT_EQ(ui.asked, 2);
  EXPECT_FALSE(Exists(app_ / "Update/q.zip"));
  EXPECT_NE(LogText().find("跳过已两次更新失败的版本：q.zip=2.0.0.0"), std::string::npos);
  WriteFile(server_dir_ / "upd/Update.ini", "[FileVer]\r\nq.zip=2.0.0.1\r\n");
  EXPECT_TRUE(CheckForUpdate(ui, ""));
  EXPECT_EQ(ui.asked, 3);
  EXPECT_EQ(Waiting("q.zip"), "2.0.0.1");
}

namespace {

// A stand-in for a Patchmule that is applying an update: flock(1) under the name
// "Patchmule", holding the update lock while its command runs.
class ApplyingUpdater {
 public:
  explicit ApplyingUpdater(const std::string& folder) {
    std::filesystem::copy_file("/usr/bin/flock", folder + "Patchmule", std::filesystem::copy_options::overwrite_existing);
    EXPECT_TRUE(platform::StartDetached(folder + "Patchmule", {"-o", folder + "Patchmule.lock", "/bin/sleep", "60"}, &pid_));
    EXPECT_TRUE(testsupport::WaitFor([&] { return TUpdateLock::IsHeld(folder + "Patchmule.lock"); }));
  }
  ~ApplyingUpdater() { Stop(); }
  // Alive, and not a zombie waiting to be reaped.
  bool Running() const {
    if (pid_ <= 0 || kill(pid_, 0) != 0) return false;
    const std::string stat = ReadFile("/proc/" + std::to_string(pid_) + "/stat");
    const size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
  }
  // Still running a while later: nothing has ended it (a kill takes effect in
  // far less than that second).
  bool StillRunning() const { return !testsupport::WaitFor([&] { return !Running(); }, 1); }
  void Stop() {
    if (pid_ > 0) kill(pid_, SIGKILL);
    testsupport::WaitFor([&] { return !Running(); });
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
};

}  // namespace

// Quillvex never ends a Patchmule that holds the lock: it waits with a window, or
// leaves it to finish when the user closes that window.
TEST_F(UpdatePrompt, AnUpdateBeingAppliedIsWaitedForAndNeverStopped) {
  {
    SCOPED_TRACE("the window is closed: Quillvex ends and leaves Patchmule to finish");
    ApplyingUpdater updater(app_.path());
    Ui ui;
    ui.close_window = true;
    EXPECT_FALSE(CheckForUpdate(ui, ""));
    EXPECT_EQ(ui.waited, 1);
    EXPECT_EQ(ui.asked, 0);
    EXPECT_TRUE(updater.StillRunning());
  }
  {
    SCOPED_TRACE("Patchmule finishes: it starts the new Quillvex, this one ends");
    ApplyingUpdater updater(app_.path());
    Ui ui;
    ui.while_waiting = [&] {
      EXPECT_TRUE(updater.Running());
      std::filesystem::remove(app_ / "Update/Renewal.Ini");  // everything installed
      updater.Stop();
    };
    EXPECT_FALSE(CheckForUpdate(ui, ""));
    EXPECT_EQ(ui.waited, 1);
    EXPECT_EQ(ui.asked, 0);
  }
  {
    SCOPED_TRACE("Patchmule is killed half-way: the start-up goes on and asks again");
    WriteFile(app_ / "Update/Renewal.Ini", "[FileVer]\r\nq.zip=2.0.0.0\r\n");
    ApplyingUpdater updater(app_.path());
    Ui ui;
    ui.while_waiting = [&] { updater.Stop(); };
    EXPECT_TRUE(CheckForUpdate(ui, ""));
    EXPECT_EQ(ui.waited, 1);
    EXPECT_EQ(ui.asked, 1);
  }
}

// Another user of the folder holds "Patchmule.lock" (theirs): this user is told
// and reads on at once; nothing is updated, nothing waited for.
TEST_F(UpdatePrompt, AnotherUsersUpdateLockDoesNotKeepQuillvexWaiting) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  const std::string lock = app_ / "Patchmule.lock";
  WriteFile(lock, "");
  ASSERT_EQ(chown(lock.c_str(), 65534, 65534), 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    const int fd = open(lock.c_str(), O_RDONLY);
    const char ok = setgid(65534) == 0 && setuid(65534) == 0 && fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
    (void)!write(ready[1], &ok, 1);
    for (;;) pause();
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  ASSERT_TRUE(TUpdateLock::IsHeld(lock));
  Ui ui;
  ui.answer = true;
  EXPECT_TRUE(CheckForUpdate(ui, ""));
  EXPECT_EQ(ui.waited, 0);
  EXPECT_EQ(ui.asked, 0);
  ASSERT_EQ(ui.told.size(), 1u);
  EXPECT_NE(ui.told[0].find("属于其他用户（uid 65534）"), std::string::npos) << ui.told[0];
  EXPECT_TRUE(Exists(app_ / "Update/q.zip"));  // nothing touched
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
}

TEST_F(UpdatePrompt, CleanUpRemovesWhatKilledTransfersLeft) {
  WriteFile(app_ / "NewList.ini.part-Ab12Cd", "cut short");
  WriteFile(app_ / "Quillvex.part-xYz789", "cut short");
  WriteFile(app_ / "notes.part-1", "a user's file");       // not a transfer's name
  WriteFile(app_ / ".part-Ab12Cd", "a user's file");       // no local name before it
  WriteFile(app_ / "keep.part-Ab12Cd/inside", "a folder");  // only files go
  CleanUpdateLeftovers();
  EXPECT_FALSE(Exists(app_ / "NewList.ini.part-Ab12Cd"));
  EXPECT_FALSE(Exists(app_ / "Quillvex.part-xYz789"));
  EXPECT_TRUE(Exists(app_ / "notes.part-1"));
  EXPECT_TRUE(Exists(app_ / ".part-Ab12Cd"));
  EXPECT_TRUE(Exists(app_ / "keep.part-Ab12Cd/inside"));
}

// A lead byte of GBK takes only a real trail byte with it: "/" and NUL after it
// still end the name's check.
TEST(UpdateNames, OnlyPlainNamesPass) {
  struct Case {
    std::string name;
    bool plain;
  };
  const Case cases[] = {
      {"Quillvex", true},          {"\xD5\xC2.txt", true},      {"\x81\x5C.txt", true},  // 0x5C as a trail byte
      {"", false},                 {".", false},                {"..", false},
      {"a/b", false},              {"a\\b", false},             {"\x81/x", false},
      {"\x81/..", false},          {std::string("\x81\0x", 3), false}, {"\xFE", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPlainFileName(c.name), c.plain) << c.name;
}

// The journal is one line a step: names with any byte but NUL come back as they
// were; a journal cut short or reaching out of its folder is no journal.
TEST(PackageJournal, FormatsAndParsesBackOrRefuses) {
  const std::vector<update::TJournalStep> steps = {
      {true, "new0", "", ""},
      {false, "new0/a\tb\nc%d\r.txt", "", "new-1"},
      {false, "\xE8\xAF\xB4\xE6\x98\x8E.txt", "old-2", "new-2"},
  };
  const std::string text = update::FormatJournal(steps);
  std::vector<update::TJournalStep> back;
  bool rolling_back = true;
  ASSERT_TRUE(update::ParseJournal(text, back, &rolling_back));
  EXPECT_FALSE(rolling_back);
  std::string marked = text;
  marked.replace(marked.find("STATE F"), 7, "STATE B");
  ASSERT_TRUE(update::ParseJournal(marked, back, &rolling_back));
  EXPECT_TRUE(rolling_back);
  ASSERT_TRUE(update::ParseJournal(text, back));
  ASSERT_EQ(back.size(), steps.size());
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(back[i].folder, steps[i].folder);
    EXPECT_EQ(back[i].target, steps[i].target);
    EXPECT_EQ(back[i].backup, steps[i].backup);
    EXPECT_EQ(back[i].staged, steps[i].staged);
  }
  const std::string head = "QUILLVEX-PACKAGE-JOURNAL 1\n";
  struct Case {
    const char* what;
    std::string text;
  } refused[] = {
      {"cut short", text.substr(0, text.size() - 1)},
      {"cut before its end line", text.substr(0, text.rfind("END"))},
      {"a step count that differs", head + "D\tx\nEND 2\n"},
      {"a target with ..", head + "F\t../x\t\tnew-1\nEND 1\n"},
      {"an absolute target", head + "D\t/etc\nEND 1\n"},
      {"a staged name with a folder", head + "F\tx\t\t../new-1\nEND 1\n"},
      {"a NUL written as %00", head + "F\tx%00y\t\tnew-1\nEND 1\n"},
      {"text after the end", text + "D\tx\n"},
      {"no header", "D\tx\nEND 1\n"},
      {"no state line", "QUILLVEX-PACKAGE-JOURNAL 2\nD\tx\nEND 1\n"},
      {"an unknown state", "QUILLVEX-PACKAGE-JOURNAL 2\nSTATE X\nD\tx\nEND 1\n"},
  };
  for (const Case& c : refused) EXPECT_FALSE(update::ParseJournal(c.text, back)) << c.what;
}

// A staging folder that this program did not make (a package's, another
// user's, a hand-made one) is never carried out: its journal could delete or
// replace anything. Each one here would delete its target if it were trusted,
// as the last one, a journal like Patchmule's own, does.
TEST(PackageJournal, OnlyOurOwnStagingFoldersAreCarriedOut) {
  TempDir outside;
  struct Case {
    const char* what;
    mode_t mode;
    std::string target;  // a file the roll-back would delete (its new file is gone)
    bool carried_out;
  } cases[] = {
      {"a folder others may enter", 0755, "plain.txt", false},
      {"the user's favourites", 0700, "MyFavorites.xml", false},
      {"through a link", 0700, "linked/x.txt", false},
      {"a staging name", 0700, ".patchmule-staging-BBBBBB", false},
      {"one of ours", 0700, "plain.txt", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir app;
    platform::SetProgramFolder(app.path());
    std::filesystem::create_directory_symlink(outside.path(), app / "linked");
    WriteFile(outside / "x.txt", "outside");
    WriteFile(app / "plain.txt", "a program file");
    WriteFile(app / "MyFavorites.xml", "the user's favourites");
    WriteFile(app / ".patchmule-staging-BBBBBB", "x");
    const std::string staging = app / ".patchmule-staging-AAAAAA/";
    std::filesystem::create_directories(staging);
    chmod(staging.c_str(), c.mode);
    WriteFile(staging + "journal", "QUILLVEX-PACKAGE-JOURNAL 2\nSTATE B\nF\t" + c.target + "\t\tnew-1\nEND 1\n");
    std::string error;
    EXPECT_TRUE(update::RecoverInterruptedPackages(app.path(), error)) << error;
    EXPECT_EQ(Exists(app / c.target), !c.carried_out);
    EXPECT_EQ(ReadFile(outside / "x.txt"), "outside");
    EXPECT_EQ(Exists(staging), !c.carried_out);  // left alone, logged
    std::string log;
    for (auto& f : std::filesystem::directory_iterator(app / "log")) log += ReadFile(f.path());
    EXPECT_EQ(log.find("忽略不可信的更新日志") != std::string::npos, !c.carried_out) << log;
    platform::SetProgramFolder("");
  }
}
