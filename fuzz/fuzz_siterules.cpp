// The site page rules on arbitrary page bytes: the first byte picks the rule,
// the rest is the page as the site might send it (prepared as UTF-8, as the page
// client prepares it).
#include <cstddef>
#include <cstdint>
#include <string>

#include "catalogue/siterules.h"
#include "common/exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int rule = data[0] % 6;
  THtmlParse page;
  page.Buffer.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  page.PrepareText(rule & 1 ? "utf-8" : "gbk");
  size_t records = 0;
  siterules::TRecordOut out{[&](const std::string& n, const std::string& u) { records += n.size() + u.size(); },
                            [&](const std::string& n, const std::string& u) { records += n.size() + u.size(); }};
  try {
    switch (rule) {
      case 0:
      case 1:
      case 2:
        if (siterules::ReadBooks(page, "http://h/x/", "http://h", static_cast<TListSource>(rule), rule == 2 ? "author" : "name", out))
          siterules::ReadPageCount(page);
        break;
      case 3:
        siterules::ReadChapters(page, "http://h/b/index.html", "http://h/b/index.html", out);
        break;
      case 4:
        siterules::ReadPages(page, "http://h/c/1.html", "http://h", out);
        break;
      default:
        siterules::ReadPictureAddress(page);
        break;
    }
  } catch (const EConvertError&) {
    // A page count that is not a number: the rule's own error.
  }
  return 0;
}
