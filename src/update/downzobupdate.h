#pragma once
// One update session at start-up: read "set.ini", connect, fetch the server's
// version list, download the newer files into "Update" and record each finished
// one in "Update/Renewal.Ini". Nothing is applied and nothing is reported.
#include <memory>
#include <string>
#include <vector>

#include "update/ftpclient.h"
#include "update/zobupdate.h"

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
  bool Retrieve(const std::string& name, const std::string& local);
  std::unique_ptr<FtpSession> ftp_;
  std::string remote_dir_;
  std::unique_ptr<TZobUpdate> installed_, offered_;
  std::vector<DownFileList> down_list_;
};
