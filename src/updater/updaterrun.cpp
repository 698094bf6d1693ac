#include "updater/updaterrun.h"

#include <sys/stat.h>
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

// A log line that may be lost: the run goes on without it.
void TryLog(const std::string& message) {
  try {
    WriteLog(message);
  } catch (const std::exception&) {
  }
}

// A target from "UpdateFiles.ini" (GBK, "\" or "/" between folders) as a path
// inside the program folder, in file-system names, relative to it; false when it
// is not a safe relative path, has a part that is not GBK or a reserved prefix,
// or leads out of the folder.
bool ResolveTarget(const std::string& folder, const std::string& target, std::string& relative,
                   std::string& last_part) {
  std::vector<std::string> parts;
  if (!SplitRelativePath(target, true, parts) || parts.empty()) return false;
  std::string joined;
  for (const std::string& p : parts) {
    const std::string name = FileSystemName(p);
    if (name.empty() || HasReservedPrefix(name)) return false;
    joined += (joined.empty() ? "" : "/") + name;
  }
  last_part = parts.size() == 1 ? parts[0] : std::string();
  std::string out;
  if (!ResolveInside(folder, joined, out) || out.compare(0, folder.size(), folder) != 0) return false;
  relative = out.substr(folder.size());
  return !relative.empty();
}

bool EndsWithZip(const std::string& spelled) {
  return spelled.size() >= 4 && spelled.compare(spelled.size() - 4, 4, ".zip") == 0;
}

// A run that installed nothing: its reason and the files it blames.
class RunFailed : public std::runtime_error {
 public:
  RunFailed(const std::string& reason, std::vector<TFailedFile> files)
      : std::runtime_error(reason), Files(std::move(files)) {}
  std::vector<TFailedFile> Files;
};

// One pass over the waiting list, as one transaction: every file is installed
// or none is.
class Installer {
 public:
  Installer(std::string update_folder, std::string target_folder)
      : update_folder_(std::move(update_folder)),
        target_folder_(std::move(target_folder)),
        renewal_(platform::ResolvePath(update_folder_, "Renewal.Ini")),
        targets_(platform::InProgramFolder(kTargetList)),
        installed_(platform::InProgramFolder(kInstalledList)),
        failures_(platform::InProgramFolder(kFailureRecord)) {}

  void Run() {
    std::string why;
    for (const platform::IniFile* ini : {&renewal_, &targets_, &installed_})
      if (!ini->Readable(&why)) throw RunFailed(why, {});
    for (const std::string& name : renewal_.ReadSection("FileVer")) {
      listed_.push_back({name, renewal_.ReadString("FileVer", name, "")});
      Plan(listed_.back());
    }
    if (tx_) {
      RecordVersions();
      try {
        tx_->Commit();
      } catch (const UnzipError& e) {
        throw RunFailed(std::string("无法安装更新：") + e.what(), listed_);
      }
      tx_.reset();
    }
    for (const std::string& archive : unpacked_) {
      struct stat st;
      if (lstat(archive.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(archive.c_str());
    }
    for (const auto& [name, source] : done_) Done(name, source);
    try {
      if (Exists(renewal_.Path()) && renewal_.ReadSection("FileVer").empty()) unlink(renewal_.Path().c_str());
    } catch (const std::exception&) {
    }
  }

 private:
  void Plan(const TFailedFile& file) {
    const std::string& name = file.Name;
    // A name is a file of "Update"; a target a path inside the program folder.
    if (!IsPlainFileName(name) || FileSystemName(name).empty()) Fail(file, "无效的更新文件名：" + name);
    if (IsReservedName(name)) Fail(file, "保留的文件名：" + name);
    const std::string target = targets_.ReadString("Files", name, name);
    std::string relative, single;
    if (!ResolveTarget(target_folder_, target, relative, single)) Fail(file, "程序目录之外的目标：" + name + "=" + target);
    if (!single.empty() && IsReservedName(single)) Fail(file, "保留的目标文件：" + name + "=" + target);
    const std::string source = platform::ResolvePath(update_folder_, FileSystemName(name));
    if (!Exists(source)) {
      // A run that was stopped after installing it had it in place already.
      if (!file.Version.empty() && installed_.ReadString("FileVer", name, "") == file.Version) {
        done_.emplace_back(name, source);
        return;
      }
      Fail(file, "不存在的更新文件：" + name);
    }
    if (!tx_) tx_ = std::make_unique<TUpdateTransaction>(target_folder_);
    // A package by the name the list spells, wherever the folder's letter-case
    // rule finds it on disk. One from which nothing would come is placed as it is.
    try {
      if (!EndsWithZip(target) || tx_->AddPackage(source) == 0)
        tx_->AddFile(source, relative);
      else
        unpacked_.push_back(target_folder_ + relative);  // an older copy there goes, as the copy would have
    } catch (const UnzipError& e) {
      Fail(file, (EndsWithZip(target) ? "更新包无法解开：" : "无法复制的更新文件：") + name + "：" + e.what());
    }
    if (!file.Version.empty()) versions_.push_back(file);
    done_.emplace_back(name, source);
  }

  // The new list of installed versions is the transaction's last file.
  void RecordVersions() {
    if (versions_.empty()) return;
    const std::string staged = update_folder_ + kInstalledList + ".new";
    try {
      std::string bytes;
      if (platform::ReadFileBounded(installed_.Path(), platform::kMaxTextFileSize, bytes) != platform::ReadResult::Read)
        bytes.clear();  // missing (Readable said so before)
      platform::WriteFileAtomically(staged, bytes, 0644, platform::Durability::Replaceable);
      platform::IniFile list(staged);
      for (const TFailedFile& f : versions_) list.WriteString("FileVer", f.Name, f.Version);
      platform::ReadFileBounded(staged, platform::kMaxTextFileSize, bytes);
      unlink(staged.c_str());
      const std::string path = installed_.Path();
      tx_->AddBytes(bytes, path.substr(path.rfind('/') + 1));
    } catch (const std::exception& e) {
      unlink(staged.c_str());
      throw RunFailed(std::string("无法记录版本：") + e.what(), listed_);
    }
  }

  // In place and recorded: off the list, and its failures forgotten.
  void Done(const std::string& name, const std::string& source) {
    unlink(source.c_str());
    try {
      failures_.Forget(name);
      renewal_.DeleteKey("FileVer", name);
    } catch (const std::exception& e) {
      // Listed still, but recorded at its version: the next run passes it by.
      TryLog(std::string("无法更新等待列表：") + e.what());
    }
  }

  [[noreturn]] void Fail(const TFailedFile& file, const std::string& reason) { throw RunFailed(reason, {file}); }

  std::string update_folder_, target_folder_;
  platform::IniFile renewal_, targets_, installed_;
  TUpdateFailures failures_;
  std::unique_ptr<TUpdateTransaction> tx_;
  std::vector<TFailedFile> listed_, versions_;
  std::vector<std::string> unpacked_;  // targets of the packages unpacked
  std::vector<std::pair<std::string, std::string>> done_;  // name, source
};

void RecordFailure(const std::string& reason, const std::vector<TFailedFile>& files) {
  try {
    TUpdateFailures(platform::InProgramFolder(kFailureRecord)).Record(reason, files);
  } catch (const std::exception& e) {
    TryLog(std::string("无法记录更新失败：") + e.what());
  }
}

}  // namespace

void ApplyUpdates(const std::string& update_folder, const std::string& target_folder) {
  Installer(update_folder, target_folder).Run();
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
  TryLog("开始");
  const std::string lock_path = platform::InProgramFolder(kUpdateLock);
  TUpdateLock lock(lock_path, true);
  bool failed = false;
  std::string reason;
  std::vector<TFailedFile> files;
  const std::string main_program = platform::InProgramFolder(kMainProgram);
  try {
    // Another user's lock file: theirs to hold. Nothing is changed this time.
    if (unsigned owner = 0; TUpdateLock::OwnedByAnotherUser(lock_path, &owner))
      throw std::runtime_error("更新锁“" + std::string(kUpdateLock) + "”属于其他用户（uid " + std::to_string(owner) + "）");
    // Held until the outcome is written: a Quillvex started meanwhile waits.
    lock.Acquire();
    const std::string update_folder = platform::InProgramFolder(std::string(kUpdateFolder) + "/");
    const std::string target_folder = GetAppPath();
    WriteLog("取值成功");
    KillProcessByPath(main_program);
    WriteLog("主程序关闭完成！");
    // A package that a killed run left half-installed is finished first.
    std::string error;
    if (!update::RecoverInterruptedPackages(target_folder, error)) throw UnzipError("无法完成中断的更新：" + error);
    WriteLog("目录检测修复完成！");
    WriteLog("输出路径：" + platform::PathForMessage(update_folder) + "," + platform::PathForMessage(target_folder));
    ApplyUpdates(update_folder, target_folder);
  } catch (const RunFailed& e) {
    failed = true;
    reason = e.what();
    files = e.Files;
  } catch (const std::exception& e) {
    failed = true;
    reason = e.what();
  }
  if (failed) {
    // The folder is as it was before the run. The reason goes to the log when
    // the log can still be written, and to the record that the restarted
    // Quillvex tells.
    TryLog("更新失败：" + reason);
    RecordFailure(reason, files);
  }
  lock.Release();
  // Quillvex is started again whatever happened: after a failure the old one,
  // which tells it.
  TryLog("主程序启动开始！");
  // A Quillvex started meanwhile has waited for the lock and ends once it is
  // free; the new one starts after it, as the only copy in the folder.
  if (!platform::WaitUntilEnded(main_program, kWaitingCopyEndMs)) KillProcessByPath(main_program);
  try {
    StartMainProgram(main_program);
    TryLog("主程序启动完成！");
  } catch (const std::exception& e) {
    TryLog(std::string("更新失败：") + e.what());
    if (!failed) RecordFailure(e.what(), {});
    failed = true;
  }
  if (failed) OpenDownloadPage("SoftDownloadUrl");
}

}  // namespace patchmule
