#pragma once
// One HTTP/1.1 exchange end to end on its own connection: request head with the
// client's cookies, response head and body read buffer by buffer, chunked bodies,
// gzip and deflate, redirects, and 4xx/5xx turned into errors.
#include <string>

#include "common/datetime.h"
#include "html/htmlparse.h"
#include "http/cookies.h"
#include "http/requesthead.h"
#include "http/responsehead.h"
#include "http/socket.h"
#include "http/url.h"

inline constexpr int kReceiveBufferSize = 65536;
inline constexpr int kMaxRedirects = 20;     // hops followed before "重定向次数过多"
inline constexpr int kMaxInterimResponses = 5;  // "100 Continue" heads in a row
inline constexpr size_t kMaxChunkSizeDigits = 16;

class TMyHttp : public TTcpClient {
 public:
  TMyUrl Url;
  THttpRequestHead RequestHead;
  TParseResponseHead Response;
  TCookieManager Cookies;
  int StatusCode = -1;
  int PageTimeout = 0;  // seconds for a whole request; 0 is no limit
  TDateTime StartTime = 0;

  // Performs the exchange; `body` receives the decoded body and `final_address`
  // the address whose answer it is. Raises on failure.
  void Request(const std::string& method, const std::string& address, std::string& final_address, std::string& body,
               const std::string* post_data = nullptr);
  void Get(const std::string& address, std::string& body, std::string& final_address) {
    Request("GET", address, final_address, body);
  }
  virtual void Reset();

 protected:
  void CheckTimeout();
  void Receive(std::string& body);
  // Appends body bytes; true when the body is complete.
  bool WriteBody(const char* bytes, int count, std::string& body);
  // Reads a chunk-size line; true when it is complete.
  bool ReadChunkSize(const char* bytes, int count, int& pos);
  void HarvestCookies();

 private:
  void RequestOnce(const std::string& method, std::string& body, const std::string* post_data);
};

class THttpGet : public TMyHttp {
 public:
  int RetryCount = 3;
  bool Active = false;

  void Close() override;
  // Fetches the page (up to RetryCount attempts) and prepares its text with the
  // charset (the Content-Type when it is empty or "auto"). False when an attempt
  // failed after connecting and no further attempt was made; raises
  // "请求[address], 异常[message]" otherwise.
  bool Get(const std::string& address, THtmlParse& page, const std::string& charset, std::string& final_address);
};
