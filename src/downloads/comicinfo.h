#pragma once
// "ComicInfo.xml", the description comic readers look for inside a CBZ.
#include <string>

namespace downloads {

struct TComicInfo {
  std::string Series;  // the book (GBK)
  std::string Title;   // the chapter (GBK)
  std::string Web;     // the chapter's address
  int PageCount = 0;
};

// The document, UTF-8. "Number" is written when the chapter's name carries one.
std::string ComicInfoXml(const TComicInfo& info);
// Reads one back (Number aside); false when the text is no ComicInfo document.
bool ParseComicInfo(const std::string& xml, TComicInfo& info);
// The number a chapter name gives ("第12话" 12, "第12.5话" 12.5, "第3卷第7话" 7);
// empty when it gives none.
std::string ChapterNumber(const std::string& gbk_name);

}  // namespace downloads
