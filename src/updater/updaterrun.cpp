#include "updater/updaterrun.h"

#include <unistd.h>

#include "common/helpers.h"
#include "common/log.h"
#include "platform/folders.h"
#include "platform/fileio.h"
#include "platform/inifile.h"
#include "platform/process.h"
#include "update/updatenames.h"
#include "updater/package.h"
#include "updater/targets.h"
#include "updater/unzip.h"

namespace patchmule {
namespace {

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string FileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Copies `source` to `destination` through a temporary file in the destination's
// folder, so that a crash never leaves a half-written program file. The copy
// takes the mode that keeps a program runnable (see ModeFor).
bool CopyAtomically(const std::string& source, const std::string& destination) {
  std::string bytes;
  if (!platform::ReadWholeFile(source, bytes)) return false;
  try {
    platform::WriteFileAtomically(destination, bytes, ModeFor(destination, FileName(destination)));
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

}  // namespace

void RecordInstalledVersion(const std::string& folder, const std::string& name) {
  std::string version = platform::IniFile(platform::ResolvePath(folder, "Renewal.Ini")).ReadString("FileVer", name, "");
  if (!version.empty()) platform::IniFile(platform::InProgramFolder("Update.ini")).WriteString("FileVer", name, version);
}

bool InstallUpdateFile(const std::string& source, const std::string& destination, bool record) {
  if (!CopyAtomically(source, destination)) return false;
  unlink(source.c_str());
  const size_t slash = source.rfind('/');
  if (record) RecordInstalledVersion(source.substr(0, slash + 1), source.substr(slash + 1));
  return true;
}

void UnzipPackage(const std::string& archive, const std::string& destination) {
  int files = 0;
  try {
    files = InstallPackage(archive, destination);
  } catch (const UnzipError& e) {
    throw UnzipError("更新包无法解开：" + archive + "：" + e.what());
  }
  if (files > 0) unlink(archive.c_str());
}

void ApplyUpdates(const std::string& update_folder, const std::string& target_folder) {
  RemoveStaleStaging(target_folder);
  platform::IniFile files(platform::InProgramFolder("UpdateFiles.ini"));
  const std::string renewal = platform::ResolvePath(update_folder, "Renewal.Ini");
  for (const std::string& name : platform::IniFile(renewal).ReadSection("FileVer")) {
    // A name is a file of "Update"; a target a path inside the program folder.
    if (!IsPlainFileName(name)) {
      WriteLog("跳过无效的更新文件名：" + name);
      continue;
    }
    const std::string target = files.ReadString("Files", name, name);
    std::string destination;
    if (!ResolveInside(target_folder, target, destination)) {
      WriteLog("跳过程序目录之外的目标：" + name + "=" + target);
      continue;
    }
    // A package counts as installed only once all of it is in place.
    const bool package = destination.size() >= 4 && destination.compare(destination.size() - 4, 4, ".zip") == 0;
    const std::string source = platform::ResolvePath(update_folder, name);
    const bool copied = InstallUpdateFile(source, destination, !package);
    if (!package) continue;
    if (Exists(destination)) {
      UnzipPackage(destination, target_folder);
    } else if (std::string own = platform::InProgramFolder(name); Exists(own)) {
      UnzipPackage(own, GetAppPath());
    } else {
      continue;
    }
    if (copied) RecordInstalledVersion(update_folder, name);
  }
  unlink(renewal.c_str());
}

void StartMainProgram(const std::string& path) {
  if (!Exists(path)) return;
  if (!platform::StartDetached(path, {"UPDATE"})) throw StartError("主程序无法启动：" + path);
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
  } catch (const std::exception& e) {
    // The reason goes to the log when the log can still be written.
    try {
      WriteLog(std::string("更新失败：") + e.what());
    } catch (const std::exception&) {
    }
    OpenDownloadPage("SoftDownloadUrl");
  }
}

}  // namespace patchmule
