#include "updater/updaterrun.h"

#include <unistd.h>

#include <filesystem>

#include "common/helpers.h"
#include "common/log.h"
#include "platform/folders.h"
#include "platform/inifile.h"
#include "platform/process.h"
#include "updater/unzip.h"

namespace patchmule {
namespace {

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Targets in "UpdateFiles.ini" may be written with "\" between folders.
std::string SlashPath(std::string p) {
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

// Copies `source` to `destination` through a temporary file in the destination's
// folder, so that a crash never leaves a half-written program file.
bool CopyAtomically(const std::string& source, const std::string& destination) {
  std::string bytes;
  if (!platform::ReadWholeFile(source, bytes)) return false;
  try {
    platform::WriteFileAtomically(destination, bytes);
  } catch (const std::exception&) {
    return false;
  }
  // Keep an executable bit the source had.
  std::error_code ec;
  auto perms = std::filesystem::status(source, ec).permissions();
  if (!ec && (perms & std::filesystem::perms::owner_exec) != std::filesystem::perms::none)
    std::filesystem::permissions(destination, std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec |
                                                  std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add, ec);
  return true;
}

}  // namespace

void RecordInstalledVersion(const std::string& folder, const std::string& name) {
  std::string version = platform::IniFile(platform::ResolvePath(folder, "Renewal.Ini")).ReadString("FileVer", name, "");
  if (!version.empty()) platform::IniFile(platform::InProgramFolder("Update.ini")).WriteString("FileVer", name, version);
}

bool InstallUpdateFile(const std::string& source, const std::string& destination) {
  if (!CopyAtomically(source, destination)) return false;
  unlink(source.c_str());
  size_t slash = source.rfind('/');
  RecordInstalledVersion(source.substr(0, slash + 1), source.substr(slash + 1));
  return true;
}

void UnzipPackage(const std::string& archive, const std::string& destination) {
  if (ExtractArchive(archive, destination) > 0) unlink(archive.c_str());
}

void ApplyUpdates(const std::string& update_folder, const std::string& target_folder) {
  platform::IniFile files(platform::InProgramFolder("UpdateFiles.ini"));
  const std::string renewal = platform::ResolvePath(update_folder, "Renewal.Ini");
  for (const std::string& name : platform::IniFile(renewal).ReadSection("FileVer")) {
    std::string target = SlashPath(files.ReadString("Files", name, name));
    const std::string destination = platform::ResolvePath(target_folder, target);
    InstallUpdateFile(platform::ResolvePath(update_folder, name), destination);
    if (destination.size() >= 4 && destination.compare(destination.size() - 4, 4, ".zip") == 0) {
      if (Exists(destination)) {
        UnzipPackage(destination, target_folder);
      } else if (std::string own = platform::InProgramFolder(name); Exists(own)) {
        UnzipPackage(own, GetAppPath());
      }
    }
  }
  unlink(renewal.c_str());
}

void StartMainProgram(const std::string& path) {
  if (Exists(path)) platform::StartDetached(path, {"UPDATE"});
}

void OpenDownloadPage(const std::string& key) {
  std::string url = platform::IniFile(platform::InProgramFolder("Set.ini")).ReadString("Set", key, "");
  if (!url.empty()) platform::StartDetached("xdg-open", {url});
}

void Run() {
  try {
    WriteLog("开始");
  } catch (const std::exception&) {
    // The first line is outside the guarded sequence; the run goes on without it.
  }
  try {
    const std::string update_folder = platform::InProgramFolder("Update/");
    const std::string target_folder = GetAppPath();
    const std::string main_program = platform::InProgramFolder(kMainProgram);
    WriteLog("取值成功");
    KillProcessByPath(main_program);
    WriteLog("主程序关闭完成！");
    WriteLog("目录检测修复完成！");
    WriteLog("输出路径：" + update_folder + "," + target_folder);
    ApplyUpdates(update_folder, target_folder);
    WriteLog("主程序启动开始！");
    StartMainProgram(main_program);
    WriteLog("主程序启动完成！");
  } catch (const std::exception&) {
    OpenDownloadPage("SoftDownloadUrl");
  }
}

}  // namespace patchmule
