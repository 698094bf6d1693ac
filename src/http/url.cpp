/*
 * Resets every field, then splits an absolute address at its first "://", then at the first "/" or
 * "?" after it, then at the first "?" and the first ":", so the fields hold only the last address
 * parsed.
 */
#include "http/url.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "common/helpers.h"

void TMyUrl::Parse(const std::string& address) {
  Url = address;
  Document.clear();
  Protocol.clear();
  HostPort.clear();
  Host.clear();
  Query.clear();
  Params.clear();
  FileExt.clear();
  Path.clear();
  Port = 80;

  size_t scheme = address.find("://");
  // Without "://" nothing is split: only Url is kept, the other fields stay empty and Port stays
  // 80.
  if (scheme == std::string::npos) return;
  Protocol = address.substr(0, scheme);
  std::string rest = address.substr(scheme + 3);

  size_t cut = rest.find_first_of("/?");
  if (cut == std::string::npos) {
    HostPort = rest;
    Document = "/";
  } else {
    HostPort = rest.substr(0, cut);
    Document = rest.substr(cut);
    size_t q = Document.find('?');
    if (q != std::string::npos) {
      Path = Document.substr(0, q);
      Query = Document.substr(q + 1);
      SplitText(Query, "&", Params);
    } else {
      Path = Document;
    }
    // The first dot anywhere in Path counts, so "/v1.2/a.htm" gives FileExt "2/a.htm".
    size_t dot = Path.find('.');
    if (dot != std::string::npos) FileExt = LowerAscii(Path.substr(dot + 1));
  }

  size_t colon = HostPort.find(':');
  if (colon != std::string::npos) {
    Host = HostPort.substr(0, colon);
    Port = StrToIntDef(HostPort.substr(colon + 1), 80);
  } else {
    Host = HostPort;
  }
}

void TMyUrl::Clear() {
  Url.clear();
  Protocol.clear();
  HostPort.clear();
  Host.clear();
  Document.clear();
  Path.clear();
  FileExt.clear();
  Params.clear();
  Port = -1;
}
