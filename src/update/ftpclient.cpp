#include "update/ftpclient.h"

#include <curl/curl.h>

#include <mutex>

#include "platform/fileio.h"

namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Download {
  std::string bytes;
  uint64_t limit = 0;
  bool too_large = false;
};

size_t Collect(char* data, size_t size, size_t n, void* user) {
  auto* d = static_cast<Download*>(user);
  const size_t len = size * n;
  if (d->bytes.size() + len > d->limit) {
    d->too_large = true;
    return 0;  // ends the transfer with a write error
  }
  d->bytes.append(data, len);
  return len;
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
  curl_ = c;
  curl_easy_setopt(c, CURLOPT_USERNAME, settings_.user.c_str());
  curl_easy_setopt(c, CURLOPT_PASSWORD, settings_.password.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, settings_.connect_timeout_ms);
  curl_easy_setopt(c, CURLOPT_FTP_USE_EPSV, 1L);  // passive
  curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L);  // binary
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, settings_.stall_seconds);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
  // Log in and enter the remote folder without transferring anything: a missing
  // folder ends the session here.
  curl_easy_setopt(c, CURLOPT_URL, DirUrl().c_str());
  curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  CURLcode rc = curl_easy_perform(c);
  curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
  if (rc != CURLE_OK) {
    error_ = curl_easy_strerror(rc);
    Disconnect();
    return false;
  }
  return true;
}

FtpSession::Result FtpSession::Retrieve(const std::string& remote_name, const std::string& local, uint64_t limit) {
  CURL* c = static_cast<CURL*>(curl_);
  if (!c) return Result::Failed;
  local_error_ = false;
  Download d;
  d.limit = limit;
  curl_easy_setopt(c, CURLOPT_URL, (DirUrl() + Escape(c, remote_name)).c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &d);
  const CURLcode rc = curl_easy_perform(c);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, nullptr);
  if (rc == CURLE_REMOTE_FILE_NOT_FOUND) {
    error_ = curl_easy_strerror(rc);
    return Result::NotFound;
  }
  if (rc != CURLE_OK) {
    error_ = d.too_large ? "larger than " + std::to_string(limit) + " bytes" : curl_easy_strerror(rc);
    return Result::Failed;
  }
  try {
    platform::WriteFileAtomically(local, d.bytes, 0600, platform::Durability::Synced);
  } catch (const platform::FileError& e) {
    error_ = e.what();
    local_error_ = true;
    return Result::Failed;
  }
  return Result::Ok;
}

void FtpSession::Disconnect() {
  if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
  curl_ = nullptr;
}
