#pragma once
// An absolute web address split into what the HTTP client needs. Nothing is
// decoded, normalised or validated; the scheme is not interpreted.
#include <string>
#include <vector>

class TMyUrl {
 public:
  std::string Url;       // as passed to Parse
  std::string Document;  // path and query as sent in the request line; "/" when absent
  std::string Protocol;  // text before "://"
  int Port = 80;         // -1 after Clear
  std::string HostPort;  // host part as written, with any ":port"
  std::string Host;      // HostPort before its first ":"
  std::string Query;     // after the first "?" of Document
  std::vector<std::string> Params;  // Query split at "&"
  std::string FileExt;   // lowercased text after the first "." of Path
  std::string Path;      // Document before its first "?"

  void Parse(const std::string& address);
  void Clear();
};
