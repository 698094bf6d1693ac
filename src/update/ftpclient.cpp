/*
 * Wraps one libcurl easy handle as an FTP session. Connect stores the settings, configures the
 * handle and logs in with a body-less request on the folder URL. Retrieve reuses the handle for
 * one file, collects it in memory and writes it atomically. Before each transfer, Arm resets the
 * shared Progress and sets the time-out from what remains of the deadline. OnProgress and Collect
 * raise flags in Progress, which Failed turns into a Failure that LastErrorText maps to a message.
 */
#include "update/ftpclient.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

#include "platform/fileio.h"

namespace {

void GlobalInit() {
  static std::once_flag once;
  // curl_global_init is not thread-safe, so call_once runs it once per process.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Download {
  std::string bytes;
  uint64_t limit = 0;
  bool* too_large = nullptr;
};

size_t Collect(char* data, size_t size, size_t n, void* user) {
  auto* d = static_cast<Download*>(user);
  const size_t len = size * n;
  // Example: limit 100, 90 bytes held and a 20-byte chunk give 110, so the flag is set and libcurl
  // aborts.
  if (d->bytes.size() + len > d->limit) {
    *d->too_large = true;
    return 0;  // ends the transfer with a write error
  }
  d->bytes.append(data, len);
  return len;
}

// Called by libcurl often during a step (at least once a second while it
// waits): ends it at the deadline, on the stop, and as soon as the server's
// SIZE announces more than the limit, before the bytes come.
template <typename Progress>
int OnProgress(void* user, curl_off_t dltotal, curl_off_t, curl_off_t, curl_off_t) {
  auto* p = static_cast<Progress*>(user);
  if (p->settings->stop && p->settings->stop->load()) {
    p->stopped = true;
    return 1;
  }
  if (std::chrono::steady_clock::now() >= p->settings->deadline) {
    p->timed_out = true;
    return 1;
  }
  // dltotal is 0 while the size is unknown; Collect then enforces the limit instead.
  if (p->limit > 0 && dltotal > 0 && static_cast<uint64_t>(dltotal) > p->limit) {
    p->too_large = true;
    return 1;
  }
  return 0;
}

std::string Escape(CURL* curl, const std::string& part) {
  char* e = curl_easy_escape(curl, part.c_str(), static_cast<int>(part.size()));
  std::string out = e ? e : "";
  curl_free(e);
  return out;
}

}  // namespace

FtpSession::FtpSession() { GlobalInit(); }

FtpSession::~FtpSession() { Disconnect(); }

std::string FtpSession::DirUrl() const {
  CURL* c = static_cast<CURL*>(curl_);
  // libcurl changes folder by folder from where the login lands; "%2F" first
  // makes that "CWD /", so a path that starts with "/" is taken from the root.
  const std::string& p = settings_.path;
  std::string url = "ftp://" + settings_.host + ":" + std::to_string(settings_.port) + "/";
  if (!p.empty() && p[0] == '/') url += "%2F/";
  size_t start = 0;
  while (start < p.size()) {
    size_t slash = p.find('/', start);
    std::string part = p.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!part.empty()) url += Escape(c, part) + "/";
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return url;
}

bool FtpSession::Connect(const Settings& settings) {
  Disconnect();
  settings_ = settings;
  CURL* c = curl_easy_init();
  if (!c) return false;
  // curl_ is set before configuring, so Disconnect frees the handle on any later failure.
  curl_ = c;
  curl_easy_setopt(c, CURLOPT_USERNAME, settings_.user.c_str());
  curl_easy_setopt(c, CURLOPT_PASSWORD, settings_.password.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, settings_.connect_timeout_ms);
  curl_easy_setopt(c, CURLOPT_FTP_USE_EPSV, 1L);  // passive
  curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L);  // binary
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // A transfer below 1 byte per second for stall_seconds is aborted.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, settings_.stall_seconds);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &OnProgress<Progress>);
  // progress_ is a member, so its address stays valid while the handle lives.
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &progress_);
  // Log in and enter the remote folder without transferring anything: a missing
  // folder ends the session here.
  curl_easy_setopt(c, CURLOPT_URL, DirUrl().c_str());
  curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  Arm(0);
  CURLcode rc = progress_.timed_out ? CURLE_OPERATION_TIMEDOUT : curl_easy_perform(c);
  // NOBODY served only the login; it is cleared so that Retrieve transfers data.
  curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
  if (rc != CURLE_OK) {
    Failed(rc);
    Disconnect();
    return false;
  }
  failure_ = Failure::None;
  return true;
}

void FtpSession::Arm(uint64_t limit) {
  progress_ = Progress{};
  progress_.settings = &settings_;
  progress_.limit = limit;
  long timeout_ms = 0;  // none
  if (settings_.deadline != std::chrono::steady_clock::time_point::max()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(settings_.deadline -
                                                                            std::chrono::steady_clock::now());
    if (left.count() <= 0) progress_.timed_out = true;
    // Example: 2500 ms left gives 2500; none left sets timed_out and 1 ms, because 0 would mean no
    // time-out to libcurl.
    timeout_ms = std::max<long>(1, static_cast<long>(left.count()));
  }
  curl_easy_setopt(static_cast<CURL*>(curl_), CURLOPT_TIMEOUT_MS, timeout_ms);
}

void FtpSession::Failed(int code) {
  code_ = code;
  error_ = curl_easy_strerror(static_cast<CURLcode>(code));
  // A stop outranks an oversize file, which outranks the deadline.
  if (progress_.stopped)
    failure_ = Failure::Stopped;
  else if (progress_.too_large)
    failure_ = Failure::TooLarge;
  else if (progress_.timed_out || (code == CURLE_OPERATION_TIMEDOUT &&
                                   std::chrono::steady_clock::now() >= settings_.deadline))
    failure_ = Failure::TimedOut;
  else
    failure_ = Failure::Other;
}

std::string FtpSession::LastErrorText() const {
  switch (failure_) {
    case Failure::None:
      return "";
    case Failure::TimedOut:
      return "超过时间限制";
    case Failure::Stopped:
      return "已取消";
    case Failure::TooLarge:
      return "更新文件过大";
    case Failure::Local:
      return error_;
    case Failure::Other:
      break;
  }
  switch (code_) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return "无法解析服务器名称";
    case CURLE_COULDNT_CONNECT:
      return "连接被拒绝或服务器不可达";
    case CURLE_OPERATION_TIMEDOUT:
      return "连接超时";
    case CURLE_LOGIN_DENIED:
      return "用户名或密码错误";
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_REMOTE_FILE_NOT_FOUND:
      return "服务器上没有更新目录或文件";
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
      return "服务器应答无效";
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return "连接中断";
    default:
      return error_;
  }
}

FtpSession::Result FtpSession::Retrieve(const std::string& remote_name, const std::string& local, uint64_t limit) {
  CURL* c = static_cast<CURL*>(curl_);
  if (!c) return Result::Failed;
  failure_ = Failure::None;
  Download d;
  d.limit = limit;
  Arm(limit);
  // This comes after Arm, which resets progress_, so a write abort in Collect shows up as TooLarge
  // in Failed.
  d.too_large = &progress_.too_large;
  curl_easy_setopt(c, CURLOPT_URL, (DirUrl() + Escape(c, remote_name)).c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &d);
  const CURLcode rc = progress_.timed_out ? CURLE_OPERATION_TIMEDOUT : curl_easy_perform(c);
  // d is local, so the handle must not keep its address.
  curl_easy_setopt(c, CURLOPT_WRITEDATA, nullptr);
  if (rc == CURLE_REMOTE_FILE_NOT_FOUND) {
    Failed(rc);
    return Result::NotFound;
  }
  if (rc != CURLE_OK) {
    Failed(rc);
    if (failure_ == Failure::TooLarge) error_ = "larger than " + std::to_string(limit) + " bytes";
    return Result::Failed;
  }
  try {
    // The file is written only after a complete transfer, with mode 0600 and synced.
    platform::WriteFileAtomically(local, d.bytes, 0600, platform::Durability::Synced);
  } catch (const platform::FileError& e) {
    error_ = e.what();
    failure_ = Failure::Local;
    return Result::Failed;
  }
  return Result::Ok;
}

void FtpSession::Disconnect() {
  if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
  curl_ = nullptr;
}
