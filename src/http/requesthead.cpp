/*
 * Builds an HTTP request head into Stream, one CRLF-ended line at a time, with fields of empty
 * value left out. The user-agent text is computed once and copied into each new head.
 */
#include "http/requesthead.h"

#include <cstdlib>

#include "http/httpdate.h"

std::string BuildUserAgent() {
  // The agent is sent when the user has a home, as the original sent it when the
  // user's Internet settings could be opened.
  const char* home = std::getenv("HOME");
  // Without HOME, or with it empty, the text is empty and Build sends no User-Agent field.
  if (home && *home) return "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)";
  return {};
}

namespace {
const std::string& UserAgentOnce() {
  // A function-local static, so a head built during another file's static initialisation still
  // gets the text.
  static const std::string agent = BuildUserAgent();
  return agent;
}
}  // namespace

const std::string& DefaultUserAgent = UserAgentOnce();

void THttpHead::AddLine(const std::string& text) {
  Stream += text;
  Stream += "\r\n";
}

void THttpHead::AddField(const std::string& name, const std::string& value) {
  if (value.empty()) return;
  AddLine(name + ": " + value);
}

THttpRequestHead::THttpRequestHead() : UserAgent(UserAgentOnce()) {}

void THttpRequestHead::Build(const std::string& method, const TMyUrl& url) {
  // Cleared first so a head can be rebuilt without old lines left over.
  Stream.clear();
  Method = method;
  Host = url.HostPort;
  Document = url.Document;
  AddLine(Method + " " + Document + " " + Version);
  const bool post = Method == "POST";
  AddField("Accept", "*/*");
  AddField("Referer", Referer);
  AddField("Accept-Language", "zh-CN;q=0.5");
  AddField("User-Agent", UserAgent);
  if (post) AddField("Content-Type", ContentType);
  AddField("Accept-Encoding", "gzip, deflate");
  if (IfModifiedSince != 0) {
    std::string v = LocalToHttpDate(IfModifiedSince);
    if (IfModifiedLength != 0) v += "; length=" + std::to_string(IfModifiedLength);
    AddField("If-Modified-Since", v);
  }
  AddField("Host", Host);
  // POST is matched with exact case; for it Content-Length is always sent, 0 included.
  if (post) AddField("Content-Length", std::to_string(ContentLength));
  AddField("Connection", "Keep-Alive");
  AddField("Cache-Control", "no-cache");
  AddField("Cookie", Cookie);
  AddLine("");
}
