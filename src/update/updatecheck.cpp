#include "update/updatecheck.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "common/helpers.h"
#include "common/log.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "update/downzobupdate.h"

namespace {
bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }
}  // namespace

bool DownloadUpdates(long connect_timeout_ms) {
  {
    TDownZobUpdate session;
    session.ConnectTimeoutMs = connect_timeout_ms;
    session.Execute();
  }
  return Exists(platform::InProgramFolder("Update/Renewal.Ini"));
}

void OpenHomePage(IUpdateUi& ui, const std::string& home_page) {
  if (!home_page.empty()) ui.OpenUrl(home_page);
}

bool CheckForUpdate(IUpdateUi& ui, const std::string& home_page, long connect_timeout_ms) {
  const std::string updater = platform::InProgramFolder(kUpdaterName);
  KillProcessByPath(updater);
  if (!DownloadUpdates(connect_timeout_ms)) return true;
  if (!ui.AskUpdate()) return true;
  if (Exists(updater)) {
    if (platform::StartDetached(updater, {})) return false;
    // Ending now would leave the user with nothing applied and no program running:
    // go on as on No, the downloads stay and are offered at the next start.
    WriteLog(std::string("无法启动更新程序：") + updater);
    return true;
  }
  OpenHomePage(ui, home_page);
  return true;
}

void CleanUpdateLeftovers() {
  const std::string waiting = platform::InProgramFolder("Update/Renewal.Ini");
  if (Exists(waiting)) unlink(waiting.c_str());
  const std::string folder = platform::InProgramFolder("Update");
  if (Exists(folder)) DeleteFolder(folder);
  const std::string loose = platform::InProgramFolder("Renewal.Ini");
  if (Exists(loose)) unlink(loose.c_str());
  RemoveStalePartFiles(platform::ProgramFolder());
}

bool IsPartFileName(const std::string& name) {
  // What a transfer writes before its rename: NAME + ".part-" + six mkstemp characters.
  const size_t pos = name.rfind(kPartSuffix);
  return pos != std::string::npos && pos > 0 && name.size() == pos + sizeof kPartSuffix - 1 + 6;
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
