#pragma once
// The request head: the request line and a fixed sequence of header fields.
#include <string>

#include "common/datetime.h"
#include "http/url.h"

// The user-agent text every request carries; computed once at start-up.
extern const std::string& DefaultUserAgent;
std::string BuildUserAgent();

class THttpHead {
 public:
  virtual ~THttpHead() = default;
  std::string Stream;  // the head text built so far

  virtual void Clear() { Stream.clear(); }
  void AddLine(const std::string& text);
  // Appends "name: value"; nothing when the value is empty.
  void AddField(const std::string& name, const std::string& value);
};

class THttpRequestHead : public THttpHead {
 public:
  THttpRequestHead();

  std::string Method;
  std::string Version = "HTTP/1.1";
  std::string Document;
  std::string Host;
  std::string Referer;
  std::string UserAgent;
  std::string ContentType;
  int PostInHead = 0;
  int ContentLength = 0;
  std::string Cookie;
  TDateTime IfModifiedSince = 0;
  int IfModifiedLength = 0;

  void Build(const std::string& method, const TMyUrl& url);
};
