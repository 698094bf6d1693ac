#include "update/downzobupdate.h"

#include <sys/stat.h>
#include <unistd.h>

#include "common/log.h"
#include "platform/folders.h"
#include "platform/inifile.h"
#include "update/updatenames.h"

void TDownZobUpdate::Execute() {
  if (!ConnectServer()) {
    CloseSession();
    return;
  }
  try {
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
  s.path = ini.ReadString("Server", "path", "/");
  s.connect_timeout_ms = ConnectTimeoutMs;
  s.stall_seconds = StallSeconds;
  remote_dir_ = s.path;
  if (!ftp_) ftp_ = std::make_unique<FtpSession>();
  if (!ftp_->Connect(s)) return false;
  installed_ = std::make_unique<TZobUpdate>();
  offered_ = std::make_unique<TZobUpdate>();
  down_list_.clear();
  return true;
}

bool TDownZobUpdate::CheckUpdate() {
  const std::string new_list = platform::InProgramFolder("NewList.ini");
  bool answer = false;
  if (ftp_ && ftp_->Retrieve("Update.ini", new_list))
    answer = CompareLists(new_list, platform::InProgramFolder("Update.ini"));
  unlink(new_list.c_str());
  return answer;
}

bool TDownZobUpdate::CompareLists(const std::string& offered_file, const std::string& installed_file) {
  try {
    if (!installed_) installed_ = std::make_unique<TZobUpdate>();
    if (!offered_) offered_ = std::make_unique<TZobUpdate>();
    installed_->LoadFromFile(installed_file);
    offered_->LoadFromFile(offered_file);
    bool answer = false;
    for (int i = 0; i < offered_->Count(); ++i) {
      const std::string name = offered_->NameAt(i), version = offered_->VersionAt(i);
      // The name becomes a file of "Update": a path would land elsewhere.
      if (!IsPlainFileName(name)) {
        WriteLog("跳过无效的更新文件名：" + name);
        continue;
      }
      if (IsNewerVersion(installed_->VersionOf(name), version) && !IsDownloaded(name, version)) {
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
  const std::string renewal = platform::InProgramFolder("Update/Renewal.Ini");
  if (access(renewal.c_str(), F_OK) != 0) return false;
  TZobUpdate waiting;
  waiting.LoadFromFile(renewal);
  for (int i = 0; i < waiting.Count(); ++i)
    if (waiting.NameAt(i) == name && waiting.VersionAt(i) == version) return true;
  return false;
}

void TDownZobUpdate::DownloadFiles() {
  const std::string folder = platform::InProgramFolder("Update");
  mkdir(folder.c_str(), 0755);
  platform::IniFile renewal(platform::InProgramFolder("Update/Renewal.Ini"));
  for (const DownFileList& f : down_list_) {
    if (!ftp_ || !ftp_->Retrieve(f.Name, platform::ResolvePath(folder, f.Name))) break;
    try {
      renewal.WriteString("FileVer", f.Name, f.Version);
    } catch (const std::exception&) {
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
