#include "update/updatecheck.h"

#include <unistd.h>

#include "common/helpers.h"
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
    platform::StartDetached(updater, {});
    return false;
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
}
