#include "update/updatecheck.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "common/helpers.h"
#include "common/log.h"
#include "platform/fileio.h"
#include "platform/folders.h"
#include "platform/inifile.h"
#include "platform/process.h"
#include "update/downzobupdate.h"
#include "update/failurerecord.h"
#include "update/journal.h"
#include "update/updatefiles.h"
#include "update/updatelock.h"
#include "update/updatenames.h"

namespace {

// How long a started Patchmule is watched for taking the update lock; one still
// starting after that is taken as started.
constexpr int kUpdaterStartWatchMs = 10000;

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string WaitingFile(const std::string& name) {
  return platform::InProgramFolder(std::string(kUpdateFolder) + "/" + FileSystemName(name));
}

// With the lock held, so that no Patchmule starts applying meanwhile: ends a
// Patchmule that is not applying anything (one left over, or one waiting for the
// lock) and finishes a package that a killed run left half-installed. False when
// a Patchmule holds the lock: it is applying an update. `unfinished` says why a
// package could not be finished either way.
bool SettleUpdater(const std::string& updater, std::string& unfinished) {
  TUpdateLock lock(platform::InProgramFolder(kUpdateLock), false);
  if (!lock.TryAcquire()) return false;
  KillProcessByPath(updater);
  unfinished.clear();
  update::RecoverInterruptedPackages(platform::ProgramFolder(), unfinished);  // logs what it did
  return true;
}

// The lock was let go: a Patchmule that lets it go and lives on is waiting for
// this copy to end, and starts the new one (or the old one after a failure,
// which that one tells). One that died half-way starts nothing: this copy goes
// on, unless everything was installed.
bool UpdaterFinishedTheUpdate(const std::string& updater) {
  return !platform::WaitUntilEnded(updater, 0) || !Exists(platform::InProgramFolder(kWaitingList));
}

std::vector<TFailedFile> WaitingFiles() {
  std::vector<TFailedFile> out;
  platform::IniFile waiting(platform::InProgramFolder(kWaitingList));
  for (const std::string& name : waiting.ReadSection("FileVer")) out.push_back({name, waiting.ReadString("FileVer", name, "")});
  return out;
}

bool AnySkippedFromNowOn(const TUpdateFailures& failures) {
  for (const TFailedFile& f : failures.Files())
    if (failures.Times(f.Name, f.Version) >= TUpdateFailures::kSkipAfter) return true;
  return false;
}

// Why a started Patchmule ended before it took the update lock (a library the
// loader could not find ends it at once with 127).
std::string EndedText(int status) {
  if (WIFSIGNALED(status)) return "启动后被信号" + std::to_string(WTERMSIG(status)) + "终止";
  return "启动后立即退出，退出码" + std::to_string(WEXITSTATUS(status));
}

// Patchmule exists but would not start: the waiting files count as failed.
void TellUpdaterDidNotStart(IUpdateUi& ui, const std::string& updater, const std::string& cause) {
  const std::string reason = "无法启动更新程序：" + platform::PathForMessage(updater) + "（" + cause + "）";
  WriteLog("更新失败：" + reason);
  TUpdateFailures failures(platform::InProgramFolder(kFailureRecord));
  try {
    failures.Record(reason, WaitingFiles());
  } catch (const std::exception& e) {
    WriteLog(std::string("无法记录更新失败：") + e.what());
  }
  ui.ShowUpdateFailed(UpdateFailureMessage(reason, AnySkippedFromNowOn(failures), true));
  try {
    failures.MarkTold();
  } catch (const std::exception& e) {
    WriteLog(std::string("无法记录更新失败：") + e.what());
  }
}

}  // namespace

bool IUpdateUi::WaitForUpdater(const std::function<bool()>& finished) {
  while (!finished()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return true;
}

void IUpdateUi::ShowUpdateFailed(const std::string&) {}

// What is told when the update lock's file belongs to another user; empty when
// it does not.
static std::string ForeignLockText() {
  unsigned owner = 0;
  if (!TUpdateLock::OwnedByAnotherUser(platform::InProgramFolder(kUpdateLock), &owner)) return {};
  return "更新锁“" + std::string(kUpdateLock) + "”属于其他用户（uid " + std::to_string(owner) + "），本次启动不检查更新。";
}

void IUpdateUi::ShowUpdateResult(const std::string&) {}

TUpdateResult RunUpdateSession(std::shared_ptr<const std::atomic<bool>> stop, long connect_timeout_ms) {
  // Nothing is downloaded that could not be applied: another user's lock file
  // keeps Patchmule from updating the folder.
  if (std::string text = ForeignLockText(); !text.empty()) {
    TUpdateResult refused;
    refused.Kind = TUpdateResult::urFailed;
    refused.Message = std::move(text);
    return refused;
  }
  TDownZobUpdate session;
  session.ConnectTimeoutMs = connect_timeout_ms;
  session.Stop = std::move(stop);
  session.Execute();
  TUpdateResult result;
  if (Exists(platform::InProgramFolder(kWaitingList))) {
    result.Kind = TUpdateResult::urWaiting;
  } else if (!session.Reached()) {
    result.Kind = TUpdateResult::urFailed;
    result.Message = kCannotReachServer + session.Failure();
  } else if (!session.Failure().empty()) {
    result.Kind = TUpdateResult::urFailed;
    result.Message = kCannotDownload + session.Failure();
  } else {
    result.Message = kUpToDate;
  }
  return result;
}

bool DownloadUpdates(long connect_timeout_ms) {
  return RunUpdateSession(nullptr, connect_timeout_ms).Kind == TUpdateResult::urWaiting;
}

void OpenHomePage(IUpdateUi& ui, const std::string& home_page) {
  if (!home_page.empty()) ui.OpenUrl(home_page);
}

std::string UpdateFailureMessage(const std::string& reason, bool skipped_from_now_on, bool next_start) {
  std::string text = "更新失败：" + reason + "\n";
  if (skipped_from_now_on) return text + "这一版本已两次更新失败，在服务器提供更新的版本之前不再下载。";
  return text + (next_start ? "将在下次启动时重新下载。" : "失败的文件将重新下载。");
}

void TellUpdateFailure(IUpdateUi& ui) {
  TUpdateFailures failures(platform::InProgramFolder(kFailureRecord));
  std::string reason;
  if (!failures.Untold(reason)) return;
  // The copies that failed are never applied again: each is fetched anew.
  try {
    platform::IniFile waiting(platform::InProgramFolder(kWaitingList));
    for (const TFailedFile& f : failures.Files()) {
      if (!waiting.ValueExists("FileVer", f.Name) || waiting.ReadString("FileVer", f.Name, "") != f.Version) continue;
      waiting.DeleteKey("FileVer", f.Name);
      if (!FileSystemName(f.Name).empty()) unlink(WaitingFile(f.Name).c_str());
    }
    if (Exists(waiting.Path()) && waiting.ReadSection("FileVer").empty()) unlink(waiting.Path().c_str());
  } catch (const std::exception& e) {
    WriteLog(std::string("无法清除失败的更新文件：") + e.what());
  }
  ui.ShowUpdateFailed(UpdateFailureMessage(reason, AnySkippedFromNowOn(failures), false));
  try {
    failures.MarkTold();
  } catch (const std::exception& e) {
    WriteLog(std::string("无法记录更新失败：") + e.what());
  }
}

bool CheckForUpdate(IUpdateUi& ui, const std::string& home_page, long connect_timeout_ms) {
  if (!PrepareUpdateCheck(ui)) return false;
  if (!DownloadUpdates(connect_timeout_ms)) return true;
  return OfferUpdate(ui, home_page);
}

bool PrepareUpdateCheck(IUpdateUi& ui) {
  const std::string updater = platform::InProgramFolder(kUpdaterName);
  // Another user's lock file: whatever that user does with it, this user's
  // reading goes on; updating waits until the lock is this user's again.
  if (const std::string text = ForeignLockText(); !text.empty()) {
    WriteLog(text);
    ui.ShowUpdateFailed(text);
    return true;
  }
  // Patchmule holds the lock while it applies an update: it is waited for, and
  // never ended half-way.
  std::string unfinished;
  while (!SettleUpdater(updater, unfinished)) {
    const std::string lock = platform::InProgramFolder(kUpdateLock);
    if (!ui.WaitForUpdater([lock] { return !TUpdateLock::IsHeld(lock); })) return false;  // left to finish
    if (UpdaterFinishedTheUpdate(updater)) return false;  // the new Quillvex is on its way
  }
  // Some program files may be old and some new: the user must know, at every
  // start until Patchmule's next run or this one finishes it.
  if (!unfinished.empty())
    ui.ShowUpdateFailed("更新失败：无法完成中断的更新：" + unfinished + "\n程序文件可能新旧混杂，将在下次启动时再试。");
  TellUpdateFailure(ui);
  return true;
}

bool OfferUpdate(IUpdateUi& ui, const std::string& home_page) {
  const std::string updater = platform::InProgramFolder(kUpdaterName);
  if (!Exists(platform::InProgramFolder(kWaitingList))) return true;
  if (!ui.AskUpdate()) return true;
  if (Exists(updater)) {
    int error = 0, status = 0;
    // Handed over only once Patchmule holds the update lock (its first step) or
    // has ended well: ending now after a Patchmule that died at once would leave
    // the user with nothing applied and no program running.
    const std::string lock = platform::InProgramFolder(kUpdateLock);
    if (platform::StartWatched(updater, {}, [&] { return TUpdateLock::IsHeld(lock); }, kUpdaterStartWatchMs, &error,
                               &status))
      return false;
    // Go on as on No (the start-up's clean-up follows).
    TellUpdaterDidNotStart(ui, updater, error != 0 ? platform::FileErrorText(error) : EndedText(status));
    return true;
  }
  WriteLog(std::string("更新程序不存在：") + updater);
  OpenHomePage(ui, home_page);
  return true;
}

void CleanUpdateLeftovers() {
  const std::string waiting = platform::InProgramFolder(kWaitingList);
  if (Exists(waiting)) unlink(waiting.c_str());
  const std::string folder = platform::InProgramFolder(kUpdateFolder);
  if (Exists(folder)) {
    // The failure record outlives the downloads: it counts the failures of a version.
    const std::string record = platform::InProgramFolder(kFailureRecord);
    struct stat st;
    if (!Exists(record) || lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      DeleteFolder(folder);
    } else {
      std::error_code ec;
      for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        if (e.path() == record) continue;
        std::error_code ignored;
        std::filesystem::remove_all(e.path(), ignored);
      }
    }
  }
  const std::string loose = platform::InProgramFolder("Renewal.Ini");
  if (Exists(loose)) unlink(loose.c_str());
  RemoveStalePartFiles(platform::ProgramFolder());
}

bool IsPartFileName(const std::string& name) {
  // What a transfer wrote before its rename: NAME + ".part-" + six mkstemp
  // characters, or the offered list's temporary file.
  const size_t pos = name.rfind(kPartSuffix);
  if (pos != std::string::npos && pos > 0 && name.size() == pos + sizeof kPartSuffix - 1 + 6) return true;
  const std::string list_tmp = std::string(kOfferedList) + ".tmp-";
  return name.size() == list_tmp.size() + 6 && name.compare(0, list_tmp.size(), list_tmp) == 0;
}

void RemoveStalePartFiles(const std::string& folder) {
  DIR* d = opendir(folder.c_str());
  if (!d) return;
  std::vector<std::string> stale;
  while (dirent* e = readdir(d))
    if (IsPartFileName(e->d_name)) stale.emplace_back(e->d_name);
  closedir(d);
  for (const std::string& name : stale) {
    const std::string path = platform::ResolvePath(folder, name);
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(path.c_str());
  }
}
