#pragma once
// The update check at start-up: wait for a Patchmule that is applying an update,
// finish a package that a killed run left half-installed, tell a failed update
// once, run one download session, and when updates are waiting ask the user; on
// yes start Patchmule.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

// What the check needs from the windows.
class IUpdateUi {
 public:
  virtual ~IUpdateUi() = default;
  // "当前存在新版程序，是否更新？" titled "提示", Yes and No; true for Yes.
  virtual bool AskUpdate() = 0;
  virtual void OpenUrl(const std::string& address) = 0;
  // A window saying that an update is being installed, shown until `finished`
  // holds (asked a few times a second); false when the user closed it first.
  // Without a window: waits until `finished` holds.
  virtual bool WaitForUpdater(const std::function<bool()>& finished);
  // A failed update, told once (GBK text). Without a window: nothing (the log
  // has the failure already).
  virtual void ShowUpdateFailed(const std::string& message);
  // How a check the user asked for ended, when no question follows (GBK text:
  // kUpToDate, or why the server or the downloads failed). Without a window: nothing.
  virtual void ShowUpdateResult(const std::string& message);
};

inline constexpr char kUpdatePrompt[] = "当前存在新版程序，是否更新？";
inline constexpr char kUpdatePromptTitle[] = "提示";
inline constexpr char kUpdaterName[] = "Patchmule";
inline constexpr char kWaitingForUpdater[] = "正在安装更新，请稍候……\n安装完成后Quillvex将自动启动。";

inline constexpr char kUpToDate[] = "已是最新版本";
inline constexpr char kCannotReachServer[] = "无法连接更新服务器：";
inline constexpr char kCannotDownload[] = "无法下载更新：";

// How one download session ended.
struct TUpdateResult {
  enum TKind {
    urWaiting,   // updates wait in "Update" (downloaded now or at an earlier start)
    urUpToDate,  // the server was asked and offers nothing newer
    urFailed,    // the server could not be reached or the downloads stopped short
  } Kind = urUpToDate;
  // What a check the user asked for tells (GBK): kUpToDate, kCannotReachServer
  // or kCannotDownload with the reason; empty for urWaiting (the question follows).
  std::string Message;
};

// True to go on; false when Quillvex must end: Patchmule has been started, or a
// Patchmule that was applying an update finished it (it starts the new Quillvex)
// or was left to finish it. A Patchmule that cannot be started is recorded as a
// failed update, told, and counts as a No. An update lock of another user is
// told and the check skipped (true). The three steps below, one after the
// other on the calling thread.
bool CheckForUpdate(IUpdateUi& ui, const std::string& home_page, long connect_timeout_ms = 3000);
// Before the main window: waits for a Patchmule applying an update, finishes an
// interrupted package and tells a failed update once. False when Quillvex must end.
bool PrepareUpdateCheck(IUpdateUi& ui);
// One download session, bounded as a whole ("UpdateTimeLimit"); safe on a
// thread of its own (nothing else touches "Update" meanwhile). `stop`, raised on
// another thread, ends it within a second.
TUpdateResult RunUpdateSession(std::shared_ptr<const std::atomic<bool>> stop = nullptr, long connect_timeout_ms = 3000);
// After a session that left updates waiting: asks, and on yes starts Patchmule.
// False when Patchmule took over.
bool OfferUpdate(IUpdateUi& ui, const std::string& home_page);
// One download session; true when updates are waiting.
bool DownloadUpdates(long connect_timeout_ms = 3000);
void OpenHomePage(IUpdateUi& ui, const std::string& home_page);
// Tells a failed update that has not been told yet, and drops the files that
// failed from "Update" and its waiting list so that they are downloaded again.
void TellUpdateFailure(IUpdateUi& ui);
// The text told for a failure with this reason.
std::string UpdateFailureMessage(const std::string& reason, bool skipped_from_now_on, bool next_start);
// Removes "Update/Renewal.Ini", everything else in "Update" but the failure
// record (the folder too when nothing else is in it), "Renewal.Ini", and the
// files that a killed transfer left in the program folder.
void CleanUpdateLeftovers();

// A transfer's temporary file: NAME.part-XXXXXX of an older version, or
// "NewList.ini.tmp-XXXXXX" of an atomic write that was cut short.
bool IsPartFileName(const std::string& name);
void RemoveStalePartFiles(const std::string& folder);
