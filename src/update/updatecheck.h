#pragma once
// The update check at start-up: stop a Patchmule left running, run one download
// session, and when updates are waiting ask the user; on yes start Patchmule.
#include <string>

// What the check needs from the windows: the question and the browser.
class IUpdateUi {
 public:
  virtual ~IUpdateUi() = default;
  // "当前存在新版程序，是否更新？" titled "提示", Yes and No; true for Yes.
  virtual bool AskUpdate() = 0;
  virtual void OpenUrl(const std::string& address) = 0;
};

inline constexpr char kUpdatePrompt[] = "当前存在新版程序，是否更新？";
inline constexpr char kUpdatePromptTitle[] = "提示";
inline constexpr char kUpdaterName[] = "Patchmule";

// True to go on; false when Patchmule has been started and Quillvex must end.
// Patchmule that exists but cannot be started is logged and counts as a No.
bool CheckForUpdate(IUpdateUi& ui, const std::string& home_page, long connect_timeout_ms = 3000);
// One download session; true when updates are waiting.
bool DownloadUpdates(long connect_timeout_ms = 3000);
void OpenHomePage(IUpdateUi& ui, const std::string& home_page);
// Removes "Update/Renewal.Ini", the "Update" folder, "Renewal.Ini" and the
// "*.part-*" files that a killed transfer left in the program folder.
void CleanUpdateLeftovers();

// A transfer's temporary file (see FtpSession::Retrieve).
bool IsPartFileName(const std::string& name);
void RemoveStalePartFiles(const std::string& folder);
