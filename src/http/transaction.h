#pragma once
// One HTTP/1.1 exchange end to end on its own connection: request head with the
// client's cookies, response head and body read buffer by buffer, chunked bodies,
// gzip and deflate, redirects, and 4xx/5xx turned into errors. The body is
// decoded as it arrives and handed to a sink: a string in memory, or a stream.
// Every response is bounded: its head, its framing and its body by named sizes,
// its duration by a grace time plus a floor on the average rate.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "common/datetime.h"
#include "html/htmlparse.h"
#include "http/bodysink.h"
#include "http/chunked.h"
#include "http/cookies.h"
#include "http/decode.h"
#include "http/requesthead.h"
#include "http/responsehead.h"
#include "http/socket.h"
#include "http/url.h"

inline constexpr int kReceiveBufferSize = 65536;
inline constexpr int kMaxRedirects = 20;        // hops followed before "重定向次数过多"
inline constexpr int kMaxInterimResponses = 5;  // "100 Continue" heads in a row

// The whole-transfer bound: a request may take kTransferGraceSeconds plus one
// second for every kMinTransferRate bytes it has received; past that it ends
// with "接收速度过慢". A line of 8 KiB/s (64 kbit/s) or better never meets it:
// a 32 MiB picture arrives whatever its framing. A peer that trickles a byte a
// second is cut off after about five minutes.
inline constexpr int kTransferGraceSeconds = 300;
inline constexpr int kMinTransferRate = 8 * 1024;  // bytes per second

// ErrorCode values of the transaction's own failures that another attempt
// would only repeat (below -10, so THttpGet raises them at once).
enum : int {
  kErrTooSlow = -17,    // the whole-transfer bound was passed
  kErrTooLarge = -18,   // a head, a chunk or a body (received or decoded) past its limit
  kErrBadFraming = -19, // a chunk-size line that is not one, or framing past its limit
};

// The retry rule of THttpGet: a failure whose StatusCode is from -10 to -1 is
// retried. Those are the failures that another attempt may not meet: no
// connection made (StatusCode stays -1: a refused or timed-out connect, an
// unresolved name), a failed send, the connection cut or reset before the head
// or the whole body, a body that does not decode (a cut one looks the same).
// Timed-out waits (-15, -16), the whole-transfer bound (-17), limits (-18),
// broken framing (-19) and HTTP errors (the status, >= 0) are raised at once,
// and a stop (EAbort) is never retried.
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
  // The whole-transfer bound (see above); a grace of 0 turns it off.
  int TransferGrace = kTransferGraceSeconds;
  int MinTransferRate = kMinTransferRate;

  // Performs the exchange; `body` receives the decoded body and `final_address`
  // the address whose answer it is. Raises on failure.
  void Request(const std::string& method, const std::string& address, std::string& final_address, std::string& body,
               const std::string* post_data = nullptr);
  // The same, handing the body to `sink` as it arrives.
  void Request(const std::string& method, const std::string& address, std::string& final_address, TBodySink& sink,
               const std::string* post_data = nullptr);
  void Get(const std::string& address, std::string& body, std::string& final_address) {
    Request("GET", address, final_address, body);
  }
  void Get(const std::string& address, TBodySink& sink, std::string& final_address) {
    Request("GET", address, final_address, sink);
  }
  virtual void Reset();

 protected:
  // Raises "页面超时" past PageTimeout and "接收速度过慢" past the whole-transfer bound.
  void CheckTimeout();
  void Receive(std::string& body);
  void Receive(TBodySink& sink);
  // Takes body bytes as they came off the wire; true when the body is complete.
  bool WriteBody(const char* bytes, size_t count, TBodySink& sink);
  void HarvestCookies();

 private:
  void RequestOnce(const std::string& method, TBodySink& sink, const std::string* post_data);
  // Reads response heads from the bytes, dropping every complete interim one;
  // moves `data` and `count` past what the head took.
  void ReadHead(const char*& data, size_t& count, int& interim);
  // Decides how the body of a complete head ends and how it is decoded; raises
  // for a length beyond the limit.
  void StartBody(TBodySink& sink);
  // Decoded body bytes to the sink, within the limit.
  void Deliver(const char* data, size_t size, TBodySink& sink);
  void Fail(int code, const char* message);
  // Where a redirect answer sends the request next; nothing when it stands.
  std::optional<std::string> RedirectTarget() const;

  // How the body of the current response ends.
  enum class Framing {
    None,     // no body by definition (1xx, 204, 304)
    Length,   // Content-Length bytes
    Chunked,  // the terminating chunk
    ToClose,  // the server closing the connection
  };
  Framing framing_ = Framing::ToClose;
  TChunkedDecoder chunks_{kMaxBodyBytes};
  std::unique_ptr<TInflater> inflater_;  // none for a body sent as it is
  uint64_t wire_bytes_ = 0;              // body bytes as received (before decoding)
  uint64_t decoded_bytes_ = 0;           // body bytes handed to the sink
  uint64_t received_ = 0;                // every byte read for the request, its redirects included
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();  // of the request
  std::string method_;                   // of the current hop
  std::string address_;
};

class THttpGet : public TMyHttp {
 public:
  int RetryCount = 3;
  bool Active = false;  // true while Get runs

  // Fetches the page (up to RetryCount attempts, as IsRetriedFailure says) and
  // prepares its text with the charset (the Content-Type when it is empty or
  // "auto"). True with the whole page; a failure of the last attempt raises
  // "请求[address], 异常[message]" and leaves the page empty, a stop raises
  // EAbort. False only when RetryCount allows no attempt at all.
  bool Get(const std::string& address, THtmlParse& page, const std::string& charset, std::string& final_address);
  // A GET whose body goes to `sink` as it arrives, with the same attempts, as
  // long as the sink can start over: once bytes have left, a failure is raised.
  bool Fetch(const std::string& address, TBodySink& sink, std::string& final_address);
};
