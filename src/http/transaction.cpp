#include "http/transaction.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "common/exception.h"
#include "common/helpers.h"
#include "html/htmlpub.h"
#include "http/decode.h"

namespace {

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The status text as a number, rounded; 0 when it is not a number.
int StatusNumber(const std::string& text) {
  if (text.empty() || text.size() > 16) return 0;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (*end != 0 || !std::isfinite(v) || v > 2147483647.0 || v < -2147483648.0) return 0;
  return static_cast<int>(std::nearbyint(v));
}

}  // namespace

void TMyHttp::Reset() {
  Cookies.Clear();
  Response.Reset();
  RequestHead.Clear();
  Url.Clear();
}

void TMyHttp::CheckTimeout() {
  if (PageTimeout != 0 && std::floor((Now() - StartTime) * 86400.0) >= PageTimeout) throw Exception("页面超时");
}

void TMyHttp::Request(const std::string& method, const std::string& address, std::string& final_address,
                      std::string& body, const std::string* post_data) {
  std::string current = address;
  std::string current_method = method;
  final_address = address;
  for (int hop = 0;; ++hop) {
    StatusCode = -1;
    Url.Parse(current);
    StartTime = Now();
    RequestOnce(current_method, body, hop == 0 ? post_data : nullptr);
    if (StatusCode == 301 || StatusCode == 302 || StatusCode == 303 || StatusCode == 307) {
      std::string target = JoinUrl("", current, Response.Values("Location"));
      if (!(current_method == "GET" && target == current)) {
        if (hop + 1 > kMaxRedirects) throw Exception("重定向次数过多");
        final_address = target;
        current = target;
        current_method = "GET";
        continue;
      }
    } else if (StatusCode >= 400 && StatusCode <= 599) {
      throw Exception("HTTP错误[" + Response.StatusCode + "]");
    }
    return;
  }
}

void TMyHttp::RequestOnce(const std::string& method, std::string& body, const std::string* post_data) {
  Connect(Url.Host, static_cast<uint16_t>(Url.Port));
  try {
    CheckTimeout();
    RequestHead.Cookie = Cookies.BuildCookieHeader(Url.HostPort);
    RequestHead.Build(method, Url);
    bool in_head = post_data && RequestHead.PostInHead != 0 && Url.FileExt == "asp";
    if (in_head) RequestHead.Stream += *post_data;
    SendStream(RequestHead.Stream);
    CheckTimeout();
    if (post_data && !in_head) {
      SendStream(*post_data);
      CheckTimeout();
    }
    Receive(body);
  } catch (...) {
    Close();
    StatusCode = ErrorCode;
    throw;
  }
  Close();
  StatusCode = ErrorCode;
  HarvestCookies();
  StatusCode = StatusNumber(Response.StatusCode);
}

void TMyHttp::HarvestCookies() {
  for (const std::string& entry : Response.Headers) {
    size_t eq = entry.find('=');
    if (LowerAscii(entry.substr(0, eq)) == "set-cookie" && eq != std::string::npos)
      Cookies.AddSetCookie(entry.substr(eq + 1), Url.HostPort);
  }
}

void TMyHttp::Receive(std::string& body) {
  body.clear();
  Response.Reset();
  std::vector<char> buffer(kReceiveBufferSize, 0);
  int interim = 0;
  bool complete = false;
  for (;;) {
    int count = kReceiveBufferSize;
    if (!ReceiveBuffer(buffer.data(), count)) break;
    int offset = 0;
    CheckTimeout();
    if (!Response.HeadComplete && Response.Feed(buffer.data() + offset, count)) {
      offset += Response.BodyOffset;
      count -= Response.BodyOffset;
    }
    if (Response.HeadTooLarge) break;
    if (!Response.HeadComplete) continue;
    // Interim "100" responses are skipped; the real one follows.
    while (count != 0 && Response.StatusCode == "100") {
      if (++interim > kMaxInterimResponses) break;
      Response.Reset();
      if (!Response.Feed(buffer.data() + offset, count)) break;
      offset += Response.BodyOffset;
      count -= Response.BodyOffset;
      if (Response.HeadTooLarge) break;
    }
    if (interim > kMaxInterimResponses || Response.HeadTooLarge) break;
    if (Response.HeadComplete && Response.StatusCode != "100") {
      // A known length is taken in one allocation.
      if (body.empty() && Response.ContentLength > 0 && static_cast<size_t>(Response.ContentLength) <= kMaxBodyBytes) {
        body.reserve(static_cast<size_t>(Response.ContentLength));
        AdviseHugePages(body);
      }
      if (WriteBody(buffer.data() + offset, count, body)) {
        complete = true;
        break;
      }
    }
  }
  if (!Response.HeadComplete || Response.StatusCode == "100") {
    ErrorCode = kErrSend;
    throw Exception("接收HTTP头失败");
  }
  // A chunked body must end with its terminating chunk.
  if (Response.Chunked && !complete) {
    ErrorCode = kErrSend;
    throw Exception("接收封包不完整");
  }
  if (Response.ContentLength != 0 && body.size() != static_cast<size_t>(Response.ContentLength)) {
    ErrorCode = kErrSend;
    throw Exception("接收封包不完整");
  }
  const std::string encoding = Response.Values("Content-Encoding");
  if (encoding == "gzip") {
    if (!body.empty()) body = GunzipMember(body);
  } else if (encoding == "deflate") {
    InflateStream(body);
  }
}

bool TMyHttp::WriteBody(const char* bytes, int count, std::string& body) {
  if (!Response.Chunked) {
    if (body.size() + static_cast<size_t>(count) > kMaxBodyBytes) {
      ErrorCode = kErrSend;
      throw Exception("接收封包过大");
    }
    body.append(bytes, static_cast<size_t>(count));
    if (Response.Connection == TConnectionKind::Close) return false;
    return static_cast<long long>(body.size()) >= Response.ContentLength;
  }
  int pos = 0;
  while (pos < count) {
    if (Response.ChunkRemaining == 0) {
      if (ReadChunkSize(bytes, count, pos) && Response.ChunkRemaining == 0) return true;
      if (Response.ChunkRemaining == 0) return false;  // the size line goes on in the next buffer
    }
    int64_t take = Response.ChunkRemaining < count - pos ? Response.ChunkRemaining : count - pos;
    if (body.size() + static_cast<size_t>(take) > kMaxBodyBytes) {
      ErrorCode = kErrSend;
      throw Exception("接收封包过大");
    }
    body.append(bytes + pos, static_cast<size_t>(take));
    Response.ChunkRemaining -= take;
    pos += static_cast<int>(take);
  }
  return false;
}

bool TMyHttp::ReadChunkSize(const char* bytes, int count, int& pos) {
  auto bad_size = [this]() {
    ErrorCode = kErrSend;
    return Exception("分块长度错误");
  };
  while (pos < count) {
    char c = bytes[pos];
    if (c == '\n') {
      ++pos;
      if (Response.ChunkSizeText.empty()) continue;  // the line end after a chunk's data
      uint64_t size = std::strtoull(Response.ChunkSizeText.c_str(), nullptr, 16);
      Response.ChunkSizeText.clear();
      Response.ChunkExtension = false;
      if (size > kMaxBodyBytes) throw bad_size();
      Response.ChunkRemaining = static_cast<int64_t>(size);
      return true;
    }
    if (Response.ChunkExtension || c == ' ' || c == '\r' || c == '\t') {
      ++pos;
    } else if (IsHexDigit(c)) {
      if (Response.ChunkSizeText.size() >= kMaxChunkSizeDigits) throw bad_size();
      Response.ChunkSizeText += c;
      ++pos;
    } else if (c == ';' && !Response.ChunkSizeText.empty()) {
      Response.ChunkExtension = true;  // ";name=value" after the size is ignored
      ++pos;
    } else {
      throw bad_size();
    }
  }
  Response.ChunkRemaining = 0;
  return false;
}

void THttpGet::Close() {
  Active = false;
  TMyHttp::Close();
}

bool THttpGet::Get(const std::string& address, THtmlParse& page, const std::string& charset,
                   std::string& final_address) {
  Active = true;
  if (RetryCount <= 0) return false;
  for (int attempt = 1; attempt <= RetryCount; ++attempt) {
    if (!Active) return false;
    CheckAbort();  // no further attempt once a stop was asked for
    page.Buffer.clear();
    auto prepare = [&] {
      page.PrepareText(charset.empty() || SameTextAscii(charset, "auto") ? Response.ContentType : charset);
    };
    try {
      TMyHttp::Get(address, page.Buffer, final_address);
      prepare();
      return true;
    } catch (const EAbort&) {
      throw;  // a stop is not a failure of the site: neither retried nor wrapped
    } catch (const std::exception& e) {
      prepare();
      if (attempt == RetryCount || StatusCode >= 0 || StatusCode < -10)
        throw Exception("请求[" + address + "], 异常[" + e.what() + "]");
    }
  }
  return false;
}
