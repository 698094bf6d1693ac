#pragma once
// One logged-in FTP connection for a whole update session (libcurl underneath):
// passive, binary, a bounded connect, the remote directory checked at connect.
#include <string>

// A transfer writes into the local name followed by this and six mkstemp characters.
inline constexpr char kPartSuffix[] = ".part-";

class FtpSession {
 public:
  struct Settings {
    std::string host = "127.0.0.1";
    int port = 21;
    std::string user = "administrator";
    std::string password;
    std::string path = "/";
    long connect_timeout_ms = 3000;
    // A transfer that moves less than one byte a second for this long fails.
    long stall_seconds = 60;
  };

  FtpSession();
  ~FtpSession();
  FtpSession(const FtpSession&) = delete;
  FtpSession& operator=(const FtpSession&) = delete;

  // Connects, logs in and changes to the remote directory; false on any failure.
  bool Connect(const Settings& settings);
  // Retrieves the remote file of the session's directory into `local`, through a
  // temporary file renamed on success; false (and no file under `local` from
  // this transfer) on failure.
  bool Retrieve(const std::string& remote_name, const std::string& local);
  void Disconnect();
  const std::string& LastError() const { return error_; }

 private:
  std::string DirUrl() const;
  void* curl_ = nullptr;
  Settings settings_;
  std::string error_;
};
