#pragma once
// One update session at start-up: read "set.ini", connect, fetch the server's
// version list, download the newer files into "Update" and record each finished
// one in "Update/Renewal.Ini". Nothing is applied and nothing is reported.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "update/ftpclient.h"
#include "update/zobupdate.h"

// The whole session's bound in seconds when "set.ini" has no "UpdateTimeLimit"
// in section "Server": a slow server never keeps the check running for long.
inline constexpr int kDefaultUpdateTimeLimit = 120;
// The files of one session together, at most (the server's SIZE, or the bytes seen).
inline constexpr uint64_t kMaxUpdateDownloadBytes = 512ull << 20;
// What a download must leave free on the program folder's file system.
inline constexpr uint64_t kMinFreeBytesAfterUpdate = 200ull << 20;

struct DownFileList {
  std::string Name;
  std::string Version;
};

class TDownZobUpdate {
 public:
  // Runs the whole session in the program folder.
  void Execute();

  // Shorter waits for tests (the connect time-out stays 3000 ms unless changed).
  long ConnectTimeoutMs = 3000;
  long StallSeconds = 60;
  // The session's bound in seconds; below 1: "UpdateTimeLimit" of "set.ini".
  int TimeLimitSeconds = 0;
  uint64_t MaxDownloadBytes = kMaxUpdateDownloadBytes;
  uint64_t MinFreeBytes = kMinFreeBytesAfterUpdate;
  // Raised on another thread: the session ends within a second.
  std::shared_ptr<const std::atomic<bool>> Stop;

  // How the last Execute went: whether the server was reached, and why it
  // stopped short (GBK, empty when nothing went wrong).
  bool Reached() const { return reached_; }
  const std::string& Failure() const { return failure_; }

  // The steps, exposed for tests.
  bool ConnectServer();
  bool CheckUpdate();
  bool CompareLists(const std::string& offered_file, const std::string& installed_file);
  bool IsDownloaded(const std::string& name, const std::string& version);
  void DownloadFiles();
  void CloseSession();
  const std::vector<DownFileList>& Downloads() const { return down_list_; }

 private:
  // One file of the list into `local`, its name tried in UTF-8, then in GBK.
  bool Retrieve(const std::string& name, const std::string& local, uint64_t limit);
  // Notes why the session stopped short (the first reason counts) and logs it.
  void Fail(const std::string& why);
  std::unique_ptr<FtpSession> ftp_;
  std::string remote_dir_;
  std::unique_ptr<TZobUpdate> installed_, offered_;
  std::vector<DownFileList> down_list_;
  bool reached_ = false;
  std::string failure_;
};
