#include "updater/updaterrun.h"

#include <unistd.h>

#include "common/helpers.h"
#include "common/log.h"
#include "platform/fileio.h"
#include "platform/folders.h"
#include "platform/inifile.h"
#include "platform/process.h"
#include "update/ftpclient.h"
#include "update/journal.h"
#include "update/updatefiles.h"
#include "update/updatelock.h"
#include "update/updatenames.h"
#include "updater/package.h"
#include "updater/targets.h"
#include "updater/unzip.h"

namespace patchmule {
namespace {

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// How long a Quillvex that waited for the update has to end by itself.
constexpr int kWaitingCopyEndMs = 5000;

std::string FileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Copies `source` to `destination` through a temporary file in the destination's
// folder, so that a crash never leaves a half-written program file. The copy
// takes the mode of the file it replaces (see ModeFor). Throws FileError.
void CopyAtomically(const std::string& source, const std::string& destination) {
  std::string bytes;
  int error = 0;
  if (platform::ReadFileBounded(source, kMaxUpdateFileSize, bytes, &error) != platform::ReadResult::Read)
    throw platform::FileError(error, source,
                              "无法读取文件“" + platform::PathForMessage(source) + "”：" + platform::FileErrorText(error));
  platform::WriteFileAtomically(destination, bytes, ModeFor(destination, FileName(destination)),
                                platform::Durability::Synced);
}

// A target from "UpdateFiles.ini" (GBK, "\" or "/" between folders) as a path
// inside the program folder, in file-system names; false when it is not a safe
// relative path, has a part that is not GBK, or leads out of the folder.
bool ResolveTarget(const std::string& folder, const std::string& target, std::string& out, std::string& last_part) {
  std::vector<std::string> parts;
  if (!SplitRelativePath(target, true, parts) || parts.empty()) return false;
  std::string joined;
  for (const std::string& p : parts) {
    const std::string name = FileSystemName(p);
    if (name.empty()) return false;
    joined += (joined.empty() ? "" : "/") + name;
  }
  last_part = parts.size() == 1 ? parts[0] : std::string();
  return ResolveInside(folder, joined, out);
}

bool EndsWithZip(const std::string& spelled) {
  return spelled.size() >= 4 && spelled.compare(spelled.size() - 4, 4, ".zip") == 0;
}

// The reason of a run that left files out, for the log and the user.
std::string Summary(const std::vector<TSkippedFile>& skipped) {
  std::string text = skipped.front().Reason;
  if (skipped.size() > 1) text += "（共" + std::to_string(skipped.size()) + "个文件未能更新）";
  return text;
}

class SkippedFiles : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One pass over the waiting list.
class Installer {
 public:
  Installer(std::string update_folder, std::string target_folder)
      : update_folder_(std::move(update_folder)),
        target_folder_(std::move(target_folder)),
        renewal_(platform::ResolvePath(update_folder_, "Renewal.Ini")),
        targets_(platform::InProgramFolder(kTargetList)),
        installed_(platform::InProgramFolder(kInstalledList)),
        failures_(platform::InProgramFolder(kFailureRecord)) {}

  std::vector<TSkippedFile> Run() {
    for (const std::string& name : renewal_.ReadSection("FileVer"))
      if (!Install(name, renewal_.ReadString("FileVer", name, ""))) break;
    if (Exists(renewal_.Path()) && renewal_.ReadSection("FileVer").empty()) unlink(renewal_.Path().c_str());
    return std::move(skipped_);
  }

 private:
  // False when the run must end here.
  bool Install(const std::string& name, const std::string& version) {
    // A name is a file of "Update"; a target a path inside the program folder.
    if (!IsPlainFileName(name) || FileSystemName(name).empty()) return Skip(name, version, "无效的更新文件名", name);
    if (IsReservedName(name)) return Skip(name, version, "保留的文件名", name);
    const std::string target = targets_.ReadString("Files", name, name);
    std::string destination, single;
    if (!ResolveTarget(target_folder_, target, destination, single))
      return Skip(name, version, "程序目录之外的目标", name + "=" + target);
    if (!single.empty() && IsReservedName(single)) return Skip(name, version, "保留的目标文件", name + "=" + target);
    // A package by the name the list spells, wherever the folder's letter-case
    // rule finds it on disk.
    const bool package = EndsWithZip(target);
    const std::string source = platform::ResolvePath(update_folder_, FileSystemName(name));
    if (!Exists(source)) {
      // A run that was stopped after recording it had installed it already.
      if (!version.empty() && installed_.ReadString("FileVer", name, "") == version) return Done(name, source);
      return Skip(name, version, "不存在的更新文件", name);
    }
    try {
      CopyAtomically(source, destination);
    } catch (const platform::FileError& e) {
      return Skip(name, version, "无法复制的更新文件", name + "：" + e.what());
    }
    if (package) {
      try {
        UnzipPackage(destination, target_folder_);
      } catch (const UnzipError& e) {
        Skip(name, version, "", e.what());
        return false;  // a package that cannot be installed ends the run
      }
    }
    if (!version.empty()) {
      try {
        installed_.WriteString("FileVer", name, version);
      } catch (const std::exception& e) {
        return Skip(name, version, "无法记录版本的更新文件", name + "：" + e.what());
      }
    }
    return Done(name, source);
  }

  // In place and recorded: off the list, and its failures forgotten.
  bool Done(const std::string& name, const std::string& source) {
    unlink(source.c_str());
    try {
      failures_.Forget(name);
      renewal_.DeleteKey("FileVer", name);
    } catch (const std::exception& e) {
      // Listed still, but recorded at its version: the next run passes it by.
      WriteLog(std::string("无法更新等待列表：") + e.what());
    }
    return true;
  }

  // Logged as "跳过" + what + "：" + detail ("跳过无效的更新文件名：x"); a reason
  // that needs no "跳过" comes as the detail alone.
  bool Skip(const std::string& name, const std::string& version, const std::string& what, const std::string& detail) {
    const std::string reason = what.empty() ? detail : what + "：" + detail;
    WriteLog(what.empty() ? reason : "跳过" + reason);
    skipped_.push_back({{name, version}, reason});
    return true;
  }

  std::string update_folder_, target_folder_;
  platform::IniFile renewal_, targets_, installed_;
  TUpdateFailures failures_;
  std::vector<TSkippedFile> skipped_;
};

void RecordFailure(const std::string& reason, const std::vector<TSkippedFile>& skipped) {
  std::vector<TFailedFile> files;
  for (const TSkippedFile& s : skipped) files.push_back(s.File);
  try {
    TUpdateFailures(platform::InProgramFolder(kFailureRecord)).Record(reason, files);
  } catch (const std::exception& e) {
    WriteLog(std::string("无法记录更新失败：") + e.what());
  }
}

}  // namespace

std::vector<TSkippedFile> ApplyUpdates(const std::string& update_folder, const std::string& target_folder) {
  return Installer(update_folder, target_folder).Run();
}

void UnzipPackage(const std::string& archive, const std::string& destination) {
  int files = 0;
  try {
    files = InstallPackage(archive, destination);
  } catch (const UnzipError& e) {
    throw UnzipError("更新包无法解开：" + platform::PathForMessage(FileName(archive)) + "：" + e.what());
  }
  if (files > 0) unlink(archive.c_str());
}

void StartMainProgram(const std::string& path) {
  if (!Exists(path)) return;
  int error = 0;
  if (!platform::StartDetached(path, {"UPDATE"}, nullptr, &error))
    throw StartError("主程序无法启动：" + platform::PathForMessage(path) + "（" + platform::FileErrorText(error) + "）");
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
  // Held until the outcome is written: a Quillvex started meanwhile waits.
  TUpdateLock lock(platform::InProgramFolder(kUpdateLock), true);
  lock.Acquire();
  std::vector<TSkippedFile> skipped;
  try {
    const std::string update_folder = platform::InProgramFolder(std::string(kUpdateFolder) + "/");
    const std::string target_folder = GetAppPath();
    const std::string main_program = platform::InProgramFolder(kMainProgram);
    WriteLog("取值成功");
    KillProcessByPath(main_program);
    WriteLog("主程序关闭完成！");
    // A package that a killed run left half-installed is finished first.
    std::string error;
    if (!update::RecoverInterruptedPackages(target_folder, error)) throw UnzipError("无法完成中断的更新：" + error);
    WriteLog("目录检测修复完成！");
    WriteLog("输出路径：" + platform::PathForMessage(update_folder) + "," + platform::PathForMessage(target_folder));
    skipped = ApplyUpdates(update_folder, target_folder);
    if (!skipped.empty()) throw SkippedFiles(Summary(skipped));
    lock.Release();
    WriteLog("主程序启动开始！");
    // A Quillvex started meanwhile has waited for the lock and ends once it is
    // free; the new one starts after it, as the only copy in the folder.
    if (!platform::WaitUntilEnded(main_program, kWaitingCopyEndMs)) KillProcessByPath(main_program);
    StartMainProgram(main_program);
    WriteLog("主程序启动完成！");
  } catch (const std::exception& e) {
    // The reason goes to the log when the log can still be written, and to the
    // record that Quillvex tells at its next start.
    try {
      WriteLog(std::string("更新失败：") + e.what());
    } catch (const std::exception&) {
    }
    RecordFailure(e.what(), skipped);
    lock.Release();
    OpenDownloadPage("SoftDownloadUrl");
  }
}

}  // namespace patchmule
