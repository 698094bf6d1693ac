#include "update/ftpclient.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t WriteToFile(char* data, size_t size, size_t n, void* file) {
  return std::fwrite(data, size, n, static_cast<FILE*>(file)) * size;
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
  // The remote path is absolute from the server's root, whatever folder the login
  // lands in: "%2F" makes the first change of folder "CWD /" (a plain URL path
  // would be taken relative to the login folder). Then each folder, escaped; the
  // session's folder ends with "/".
  std::string url = "ftp://" + settings_.host + ":" + std::to_string(settings_.port) + "/%2F/";
  size_t start = 0;
  const std::string& p = settings_.path;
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

bool FtpSession::Retrieve(const std::string& remote_name, const std::string& local) {
  CURL* c = static_cast<CURL*>(curl_);
  if (!c) return false;
  std::string tmp = local + kPartSuffix + "XXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) {
    error_ = "cannot create " + tmp;
    return false;
  }
  FILE* f = fdopen(fd, "wb");
  if (!f) {
    close(fd);
    unlink(tmp.c_str());
    return false;
  }
  curl_easy_setopt(c, CURLOPT_URL, (DirUrl() + Escape(c, remote_name)).c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteToFile);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, f);
  CURLcode rc = curl_easy_perform(c);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, nullptr);
  bool ok = rc == CURLE_OK;
  if (!ok) error_ = curl_easy_strerror(rc);
  if (std::fflush(f) != 0 || fsync(fileno(f)) != 0) ok = false;
  if (std::fclose(f) != 0) ok = false;
  if (ok && std::rename(tmp.c_str(), local.c_str()) != 0) ok = false;
  if (!ok) unlink(tmp.c_str());
  return ok;
}

void FtpSession::Disconnect() {
  if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
  curl_ = nullptr;
}
