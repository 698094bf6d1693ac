#pragma once
// One HTTP/1.1 exchange end to end on its own connection: request head with the
// client's cookies, response head and body read buffer by buffer, chunked bodies,
// gzip and deflate, redirects, and 4xx/5xx turned into errors.
#include <string>

#include "common/datetime.h"
#include "html/htmlparse.h"
#include "http/chunked.h"
#include "http/cookies.h"
#include "http/decode.h"
#include "http/requesthead.h"
#include "http/responsehead.h"
#include "http/socket.h"
#include "http/url.h"

inline constexpr int kReceiveBufferSize = 65536;
inline constexpr int kMaxRedirects = 20;     // hops followed before "重定向次数过多"
inline constexpr int kMaxInterimResponses = 5;  // "100 Continue" heads in a row

// The retry rule of THttpGet: a failure whose StatusCode is from -10 to -1 is
// retried. Those are the failures of the connection and of the exchange itself:
// no connection made (StatusCode stays -1), a failed send, the connection ended
// before the head or the whole body, a body that cannot be decoded. Timed-out
// waits (-15, -16) and HTTP errors (the status, >= 0) are raised at once, and a
// stop (EAbort) is never retried.
bool IsRetriedFailure(int status_code);

class TMyHttp : public TTcpClient {
 public:
  TMyUrl Url;
  THttpRequestHead RequestHead;
  TParseResponseHead Response;
  TCookieManager Cookies;
  int StatusCode = -1;
  int PageTimeout = 0;  // seconds for a whole request; 0 is no limit
  TDateTime StartTime = 0;
  size_t BodyLimit = kMaxBodyBytes;  // most bytes a body may take, received or decoded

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
  void HarvestCookies();

 private:
  void RequestOnce(const std::string& method, std::string& body, const std::string* post_data);
  // Decides how the body of a complete head ends; raises for a length beyond the limit.
  void StartBody(std::string& body);
  void Decode(std::string& body);

  // How the body of the current response ends.
  enum class Framing {
    None,     // no body by definition (1xx, 204, 304)
    Length,   // Content-Length bytes
    Chunked,  // the terminating chunk
    ToClose,  // the server closing the connection
  };
  Framing framing_ = Framing::ToClose;
  TChunkedDecoder chunks_{kMaxBodyBytes};
};

class THttpGet : public TMyHttp {
 public:
  int RetryCount = 3;
  bool Active = false;  // true while Get runs

  // Fetches the page (up to RetryCount attempts, as IsRetriedFailure says) and
  // prepares its text with the charset (the Content-Type when it is empty or
  // "auto"). True with the whole page; a failure of the last attempt raises
  // "请求[address], 异常[message]", a stop raises EAbort. False only when
  // RetryCount allows no attempt at all.
  bool Get(const std::string& address, THtmlParse& page, const std::string& charset, std::string& final_address);
};
