#pragma once
// One logged-in FTP connection for a whole update session (libcurl underneath):
// passive, binary, a bounded connect, the remote directory checked at connect.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

// A transfer of an older version wrote into the local name followed by this and
// six mkstemp characters; the start-up still clears such files.
inline constexpr char kPartSuffix[] = ".part-";

// No update file is larger (the largest package unpacks to 1 GiB at most).
inline constexpr uint64_t kMaxUpdateFileSize = 512ull << 20;

class FtpSession {
 public:
  struct Settings {
    std::string host = "127.0.0.1";
    int port = 21;
    std::string user = "administrator";
    std::string password;
    // The remote directory as the server spells it: from the server's root when
    // it starts with "/", else from the folder the login lands in.
    std::string path = "/";
    long connect_timeout_ms = 3000;
    // A transfer that moves less than one byte a second for this long fails.
    long stall_seconds = 60;
    // Every step of the session, connect and transfers, ends by this time.
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    // Raised on another thread: the step in progress ends (within a second).
    std::shared_ptr<const std::atomic<bool>> stop;
  };

  // Why the last step failed, where it matters to the caller.
  enum class Failure {
    None,
    TimedOut,  // the session's deadline passed
    Stopped,   // the stop was raised
    TooLarge,  // the file is larger than the limit asked for (the server's SIZE or the bytes seen)
    Local,     // the local file could not be written
    Other,     // the server or the connection: LastError() says what
  };

  enum class Result {
    Ok,        // the whole file is at the local path
    NotFound,  // the server has no file of that name (550)
    Failed,    // anything else: LastError() says what
  };

  FtpSession();
  ~FtpSession();
  FtpSession(const FtpSession&) = delete;
  FtpSession& operator=(const FtpSession&) = delete;

  // Connects, logs in and changes to the remote directory; false on any failure.
  bool Connect(const Settings& settings);
  // Retrieves the remote file of the session's directory (its name sent as these
  // bytes) and writes it to `local` atomically and synced, with the mode 0600.
  // Nothing is written under `local` unless the whole file arrived.
  Result Retrieve(const std::string& remote_name, const std::string& local, uint64_t limit = kMaxUpdateFileSize);
  void Disconnect();
  // The last failure: libcurl's text, or the Chinese (GBK) text of a file that
  // could not be written.
  const std::string& LastError() const { return error_; }
  // True when the last failure was writing the local file.
  bool LastErrorWasLocal() const { return failure_ == Failure::Local; }
  Failure LastFailure() const { return failure_; }
  // The last failure said in Chinese (GBK), for the user.
  std::string LastErrorText() const;

 private:
  std::string DirUrl() const;
  void* curl_ = nullptr;
  Settings settings_;
  // Arms the deadline, the stop and the size limit for the next perform.
  void Arm(uint64_t limit);
  // Sets failure_ and error_ from a perform's result.
  void Failed(int code);
  std::string error_;
  int code_ = 0;  // libcurl's code of the last failure
  Failure failure_ = Failure::None;
  struct Progress {
    const Settings* settings = nullptr;
    uint64_t limit = 0;
    bool timed_out = false, stopped = false, too_large = false;
  } progress_;
};
