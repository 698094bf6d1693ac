/*
 * Builds and reads the ComicInfo XML for a chapter. ComicInfoXml converts the GBK fields to UTF-8
 * and writes each as an escaped element on its own CRLF line. It adds Number only when
 * ChapterNumber finds a number in the title. ParseComicInfo reads the same elements back with
 * pugixml and converts them to GBK again.
 */
#include "downloads/comicinfo.h"

#include <pugixml.hpp>

#include <regex>

#include "reading/order.h"
#include "platform/codepage.h"

namespace downloads {
namespace {

// Text for an XML element: the five markup characters escaped, and the control
// characters XML 1.0 cannot carry dropped.
std::string Escaped(const std::string& utf8) {
  std::string out;
  for (char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        // Bytes of 0x80 and above pass unchanged, so UTF-8 sequences stay whole; only the C0
        // controls other than tab, LF and CR are dropped.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') break;
        out += c;
    }
  }
  return out;
}

void Element(std::string& xml, const char* name, const std::string& utf8) {
  xml += std::string("  <") + name + ">" + Escaped(utf8) + "</" + name + ">\r\n";
}

}  // namespace

std::string ChapterNumber(const std::string& gbk_name) {
  const std::vector<long long> numbers = NumbersInName(gbk_name);
  if (numbers.empty()) return "";
  // "12.5": the name's last number written as digits, a point and digits.
  // (GBK trail bytes are never ASCII digits or points.)
  static const std::regex decimal("([0-9]{1,12})\\.([0-9]{1,12})[^0-9]*$");
  std::smatch m;
  // Both groups must equal the last two numbers found, so the point sits between those same
  // numbers. For example, a title whose numbers end in 12 and 5 and that ends in "12.5" followed
  // by non-digits gives "12.5".
  if (numbers.size() >= 2 && std::regex_search(gbk_name, m, decimal) && std::stoll(m[2].str()) == numbers.back() &&
      std::stoll(m[1].str()) == numbers[numbers.size() - 2])
    return std::to_string(numbers[numbers.size() - 2]) + "." + m[2].str();
  return std::to_string(numbers.back());
}

std::string ComicInfoXml(const TComicInfo& info) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
      "<ComicInfo xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\r\n";
  Element(xml, "Series", platform::GbkToUtf8(info.Series));
  Element(xml, "Title", platform::GbkToUtf8(info.Title));
  const std::string number = ChapterNumber(info.Title);
  if (!number.empty()) Element(xml, "Number", number);
  Element(xml, "PageCount", std::to_string(info.PageCount));
  Element(xml, "Web", platform::GbkToUtf8(info.Web));
  Element(xml, "LanguageISO", "zh");
  xml += "</ComicInfo>\r\n";
  return xml;
}

bool ParseComicInfo(const std::string& xml, TComicInfo& info) {
  pugi::xml_document doc;
  // False for text that does not parse or has no ComicInfo root; a missing child reads as empty
  // text.
  if (!doc.load_buffer(xml.data(), xml.size())) return false;
  pugi::xml_node root = doc.child("ComicInfo");
  if (!root) return false;
  info.Series = platform::Utf8ToGbk(root.child_value("Series"));
  info.Title = platform::Utf8ToGbk(root.child_value("Title"));
  info.Web = platform::Utf8ToGbk(root.child_value("Web"));
  // A missing or non-numeric PageCount reads as 0.
  info.PageCount = root.child("PageCount").text().as_int(0);
  return true;
}

}  // namespace downloads
