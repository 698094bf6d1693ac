/*
 * Execute runs the session in order: ConnectServer reads the settings and logs in, then
 * CheckUpdate fetches the server's Update.ini into a temporary file. CompareLists fills down_list_
 * with the offered names that pass the name checks, are newer than the installed version, are not
 * skipped by the failure record and are not already waiting. DownloadFiles then fetches each of
 * them within the disk and size bounds and records it in the waiting list. Fail keeps only the
 * first reason, and CloseSession always releases the connection and the lists.
 */
#include "update/downzobupdate.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "common/log.h"
#include "platform/fileio.h"
#include "platform/folders.h"
#include "platform/inifile.h"
#include "update/failurerecord.h"
#include "update/updatefiles.h"
#include "update/updatenames.h"

namespace {

// Names travel in UTF-8 (as the server's own file names are, and as RFC 2640
// has it); a text that is not GBK goes as it stands.
std::string WireName(const std::string& gbk) {
  std::string utf8 = FileSystemName(gbk);
  // An empty conversion result is treated as failure, and the raw bytes are sent instead.
  return utf8.empty() ? gbk : utf8;
}

// Bytes free for the user on the file system that holds `path`.
uint64_t FreeBytes(const std::string& path) {
  struct statvfs st;
  // A statvfs failure reports 0 free bytes, which DownloadFiles treats as no room.
  if (statvfs(path.c_str(), &st) != 0) return 0;
  // f_bavail counts the blocks open to unprivileged users, so it is multiplied by the fragment
  // size.
  return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
}

}  // namespace

void TDownZobUpdate::Fail(const std::string& why) {
  if (!failure_.empty()) return;
  failure_ = why;
}

void TDownZobUpdate::Execute() {
  // Both are reset so that Reached and Failure describe this run only.
  reached_ = false;
  failure_.clear();
  if (!ConnectServer()) {
    if (ftp_) Fail(ftp_->LastErrorText());
    if (ftp_ && ftp_->LastFailure() == FtpSession::Failure::TimedOut) WriteLog("更新检查超过时间限制，已结束");
    CloseSession();
    return;
  }
  reached_ = true;
  try {
    // Exceptions from the check or the downloads are swallowed so that CloseSession still runs.
    if (CheckUpdate()) DownloadFiles();
  } catch (...) {
  }
  CloseSession();
}

bool TDownZobUpdate::ConnectServer() {
  platform::IniFile ini(platform::InProgramFolder("set.ini"));
  FtpSession::Settings s;
  s.host = ini.ReadString("Server", "Host", "127.0.0.1");
  s.port = ini.ReadInteger("Server", "Port", 21);
  s.user = ini.ReadString("Server", "userName", "administrator");
  s.password = ini.ReadString("Server", "pass", "");
  s.path = WireName(ini.ReadString("Server", "path", "/"));
  s.connect_timeout_ms = ConnectTimeoutMs;
  s.stall_seconds = StallSeconds;
  // Example: with TimeLimitSeconds 0 and UpdateTimeLimit=0 in the ini, the limit is 120 s; a
  // TimeLimitSeconds of 30 ignores the ini.
  int limit = TimeLimitSeconds > 0 ? TimeLimitSeconds : ini.ReadInteger("Server", "UpdateTimeLimit", kDefaultUpdateTimeLimit);
  if (limit <= 0) limit = kDefaultUpdateTimeLimit;
  // One deadline covers the whole session, since FtpSession's Arm derives each transfer's time-out
  // from it.
  s.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit);
  s.stop = Stop;
  remote_dir_ = s.path;
  if (!ftp_) ftp_ = std::make_unique<FtpSession>();
  if (!ftp_->Connect(s)) return false;
  // The lists are replaced only after a successful login.
  installed_ = std::make_unique<TZobUpdate>();
  offered_ = std::make_unique<TZobUpdate>();
  down_list_.clear();
  return true;
}

bool TDownZobUpdate::CheckUpdate() {
  const std::string new_list = platform::InProgramFolder(kOfferedList);
  bool answer = false;
  // The list itself goes through FtpSession directly, with no GBK retry, capped at the text file
  // size limit.
  if (ftp_ && ftp_->Retrieve("Update.ini", new_list, platform::kMaxTextFileSize) == FtpSession::Result::Ok)
    answer = CompareLists(new_list, platform::InProgramFolder(kInstalledList));
  else if (ftp_) {
    if (ftp_->LastFailure() == FtpSession::Failure::TimedOut) WriteLog("更新检查超过时间限制，已结束");
    Fail("无法读取服务器的版本列表（" + ftp_->LastErrorText() + "）");
  }
  // The temporary copy is removed whether or not comparing succeeded.
  unlink(new_list.c_str());
  return answer;
}

bool TDownZobUpdate::CompareLists(const std::string& offered_file, const std::string& installed_file) {
  try {
    if (!installed_) installed_ = std::make_unique<TZobUpdate>();
    if (!offered_) offered_ = std::make_unique<TZobUpdate>();
    installed_->LoadFromFile(installed_file);
    offered_->LoadFromFile(offered_file);
    const TUpdateFailures failures(platform::InProgramFolder(kFailureRecord));
    bool answer = false;
    for (int i = 0; i < offered_->Count(); ++i) {
      const std::string name = offered_->NameAt(i), version = offered_->VersionAt(i);
      // The name becomes a file of "Update": a path would land elsewhere.
      if (!IsPlainFileName(name) || FileSystemName(name).empty()) {
        WriteLog("跳过无效的更新文件名：" + name);
        continue;
      }
      // It would overwrite the waiting list, the installed versions, the
      // settings or the user's own files.
      if (IsReservedName(name)) {
        WriteLog("拒绝下载保留的文件名：" + name);
        continue;
      }
      if (!IsNewerVersion(installed_->VersionOf(name), version)) continue;
      // Times counts failures at exactly this version, so a new offered version starts again from
      // 0 and is downloaded.
      if (failures.Times(name, version) >= TUpdateFailures::kSkipAfter) {
        WriteLog("跳过已两次更新失败的版本：" + name + "=" + version);
        continue;
      }
      if (!IsDownloaded(name, version)) {
        down_list_.push_back({name, version});
        answer = true;
      }
    }
    return answer;
  } catch (...) {
    return false;
  }
}

bool TDownZobUpdate::IsDownloaded(const std::string& name, const std::string& version) {
  const std::string renewal = platform::InProgramFolder(kWaitingList);
  if (access(renewal.c_str(), F_OK) != 0) return false;
  TZobUpdate waiting;
  waiting.LoadFromFile(renewal);
  for (int i = 0; i < waiting.Count(); ++i)
    if (waiting.NameAt(i) == name && waiting.VersionAt(i) == version)
      // Listed, and the file itself still there to be applied.
      return access(platform::InProgramFolder(std::string(kUpdateFolder) + "/" + FileSystemName(name)).c_str(), F_OK) == 0;
  return false;
}

bool TDownZobUpdate::Retrieve(const std::string& name, const std::string& local, uint64_t limit) {
  if (!ftp_) return false;
  // The server's names are UTF-8 as a rule; a server that keeps the Windows
  // code page has the GBK bytes.
  FtpSession::Result r = ftp_->Retrieve(WireName(name), local, limit);
  // The GBK retry is made only when the names differ; a plain ASCII name like "pack.zip" converts
  // to itself and is tried once.
  if (r == FtpSession::Result::NotFound && WireName(name) != name) r = ftp_->Retrieve(name, local, limit);
  // A local error means the transfer worked but the file could not be written.
  if (r == FtpSession::Result::Failed && ftp_->LastErrorWasLocal()) WriteLog("更新文件无法保存：" + ftp_->LastError());
  if (r != FtpSession::Result::Ok) {
    if (ftp_->LastFailure() == FtpSession::Failure::TimedOut) WriteLog("更新检查超过时间限制，已结束");
    Fail("无法下载" + name + "（" + ftp_->LastErrorText() + "）");
  }
  return r == FtpSession::Result::Ok;
}

void TDownZobUpdate::DownloadFiles() {
  const std::string folder = platform::InProgramFolder(kUpdateFolder);
  // Nothing is downloaded that the disk cannot hold with room to spare, nor
  // more than the session's limit in all: a server offering too much fills
  // neither the disk nor the memory.
  uint64_t used = 0;
  auto room_for_next = [&](const DownFileList& f) -> uint64_t {
    const uint64_t free = FreeBytes(platform::ProgramFolder());
    const uint64_t space = free > MinFreeBytes ? free - MinFreeBytes : 0;
    const uint64_t left = MaxDownloadBytes > used ? MaxDownloadBytes - used : 0;
    if (space == 0) {
      WriteLog("磁盘空间不足，更新文件未下载：" + f.Name);
      Fail("磁盘空间不足");
    } else if (left == 0) {
      WriteLog("更新文件超过大小限制，未下载：" + f.Name);
      Fail("更新文件过大");
    }
    // Example: 1000 MB free, a 200 MB reserve and 400 of 512 MB already used give space 800 MB and
    // left 112 MB, so the next file may take at most 112 MB, or less if kMaxUpdateFileSize is
    // lower.
    return std::min({space, left, kMaxUpdateFileSize});
  };
  // The first file is checked before any folder or waiting list is created, so a full disk leaves
  // nothing behind.
  if (!down_list_.empty() && room_for_next(down_list_.front()) == 0) {
    down_list_.clear();
    return;
  }
  mkdir(folder.c_str(), 0755);
  platform::IniFile renewal(platform::InProgramFolder(kWaitingList));
  for (const DownFileList& f : down_list_) {
    const uint64_t limit = room_for_next(f);
    const std::string local = platform::ResolvePath(folder, FileSystemName(f.Name));
    // The loop stops at the first failure; the rest wait for a later session.
    if (limit == 0 || !Retrieve(f.Name, local, limit)) {
      if (ftp_ && ftp_->LastFailure() == FtpSession::Failure::TooLarge)
        WriteLog("更新文件超过大小限制或磁盘空间不足，未下载：" + f.Name);
      break;
    }
    struct stat st;
    // The bytes actually stored count against the session's total, not the announced size.
    if (stat(local.c_str(), &st) == 0) used += static_cast<uint64_t>(st.st_size);
    try {
      // An entry is written only after its file has been stored.
      renewal.WriteString("FileVer", f.Name, f.Version);
    } catch (const std::exception& e) {
      WriteLog(std::string("更新文件无法保存：") + e.what());
      break;
    }
  }
  down_list_.clear();
}

void TDownZobUpdate::CloseSession() {
  if (ftp_) ftp_->Disconnect();
  ftp_.reset();
  installed_.reset();
  offered_.reset();
  down_list_.clear();
}
