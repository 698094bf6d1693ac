#include "userdata/xmlstore.h"

#include <strings.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <pugixml.hpp>

#include "common/exception.h"
#include "platform/codepage.h"
#include "platform/fileio.h"

std::string XmlEscape(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\'': out += "&apos;"; break;
      case '"': out += "&quot;"; break;
      case '\t': out += "&#9;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string BuildStoreXml(const std::string& root, const std::string& element, const std::vector<XmlRecord>& records) {
  std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";
  if (records.empty()) return out + "<" + root + "></" + root + ">\r\n";
  out += "<" + root + ">\r\n";
  for (const XmlRecord& r : records) {
    out += "  <" + element;
    for (const auto& [name, value] : r.attributes) out += " " + name + "=\"" + XmlEscape(value) + "\"";
    out += "/>\r\n";
  }
  return out + "</" + root + ">\r\n";
}

namespace {

// The value of a numeric character reference's digits ("20013", "x4E2D"); false
// when they are no number of that form. Values past Unicode stop early as 0x110000.
bool ReferenceValue(std::string_view digits, char32_t& value) {
  const bool hex = !digits.empty() && (digits[0] == 'x' || digits[0] == 'X');
  if (hex) digits.remove_prefix(1);
  if (digits.empty()) return false;
  uint32_t v = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    v = v * (hex ? 16 : 10) + static_cast<uint32_t>(d);
    if (v > 0x10FFFF) v = 0x110000;  // no character; and no overflow
  }
  value = v;
  return true;
}

// Decodes the five predefined entities and the numeric character references of
// an attribute value into GBK. Anything else after "&" stays as written (custom
// entities are never expanded). False, with `reason`, for a reference to no
// character or to one that GBK cannot hold.
bool DecodeReferences(std::string_view raw, std::string& out, std::string& reason) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"apos", '\''}, {"quot", '"'}};
  out.clear();
  out.reserve(raw.size());
  size_t i = 0;
  while (i < raw.size()) {
    const size_t amp = raw.find('&', i);
    if (amp == std::string_view::npos) break;
    out.append(raw, i, amp - i);
    i = amp + 1;
    const size_t semi = raw.find(';', i);
    if (semi == std::string_view::npos || semi - i > 16) {  // no reference: kept
      out += '&';
      continue;
    }
    const std::string_view body = raw.substr(i, semi - i);
    if (!body.empty() && body[0] == '#') {
      char32_t c = 0;
      if (!ReferenceValue(body.substr(1), c)) {
        out += '&';
        continue;
      }
      std::string gbk;
      if (c == 0 || !platform::CharToGbk(c, gbk)) {
        reason = "字符引用“&" + std::string(body) + ";”在GBK中没有对应的字符";
        return false;
      }
      out += gbk;
      i = semi + 1;
      continue;
    }
    bool known = false;
    for (const auto& [name, byte] : kEntities)
      if (body == name) {
        out += byte;
        known = true;
      }
    if (known) i = semi + 1;
    else out += '&';
  }
  out.append(raw.substr(std::min(i, raw.size())));
  return true;
}

// A name from the file for a message: at most 40 bytes.
std::string Shown(std::string_view name) {
  return name.size() <= 40 ? std::string(name) : std::string(name.substr(0, 40)) + "...";
}

}  // namespace

namespace {

// Parses the bytes and finds their one root element, which must be named `root`
// (letter case aside); a null node with `read.reason` otherwise.
pugi::xml_node RootElement(const std::string& bytes, const std::string& root, pugi::xml_document& doc,
                           StoreRead& read) {
  // The bytes are taken as they are: no conversion because of the declaration.
  // Files written before TAB, CR and LF became character references hold them
  // raw; they are kept as written instead of being turned into blanks. References
  // are decoded here, into GBK (pugixml would give UTF-8). As a fragment, text
  // and elements beside the root stay in the tree, so that they can be refused.
  const unsigned options =
      (pugi::parse_default | pugi::parse_fragment | pugi::parse_declaration | pugi::parse_comments | pugi::parse_pi) &
      ~(pugi::parse_escapes | pugi::parse_wconv_attribute | pugi::parse_eol);
  pugi::xml_parse_result result = doc.load_buffer(bytes.data(), bytes.size(), options, pugi::encoding_utf8);
  if (!result) {
    read.reason = result.status == pugi::status_out_of_memory
                      ? std::string("内存不足")
                      : "第" + std::to_string(result.offset) + "字节处格式错误";
    return {};
  }
  pugi::xml_node element;
  bool first = true;
  for (pugi::xml_node n : doc.children()) {
    switch (n.type()) {
      case pugi::node_element:
        if (element) {
          read.reason = "有多个根元素";
          return {};
        }
        element = n;
        break;
      case pugi::node_pcdata:
      case pugi::node_cdata:
        read.reason = "根元素之外有文字";
        return {};
      case pugi::node_declaration:
        if (!first) {
          read.reason = "XML声明不在文件开头";
          return {};
        }
        break;
      default:  // comments, processing instructions, the document type
        break;
    }
    first = false;
  }
  if (!element) {
    read.reason = "没有根元素";
    return {};
  }
  if (strcasecmp(element.name(), root.c_str()) != 0) {
    read.reason = "根元素是“" + Shown(element.name()) + "”，不是“" + root + "”";
    return {};
  }
  return element;
}

// The named attributes of every child element of `element`, into `rows`.
bool ReadRows(pugi::xml_node element, const std::vector<std::string>& names,
              std::vector<std::vector<std::string>>& rows, std::string& reason) {
  for (pugi::xml_node child : element.children()) {
    if (child.type() != pugi::node_element) continue;
    std::vector<std::string> row(names.size());
    for (size_t i = 0; i < names.size(); ++i)
      for (pugi::xml_attribute a : child.attributes())
        if (strcasecmp(a.name(), names[i].c_str()) == 0) {
          if (!DecodeReferences(a.value(), row[i], reason)) return false;
          break;
        }
    rows.push_back(std::move(row));
  }
  return true;
}

}  // namespace

StoreRead ParseStoreXml(const std::string& bytes, const std::string& root, const std::vector<std::string>& names) {
  StoreRead read;
  read.status = StoreRead::Damaged;
  pugi::xml_document doc;
  pugi::xml_node element = RootElement(bytes, root, doc, read);
  if (!element || !ReadRows(element, names, read.rows, read.reason)) return read;
  read.status = StoreRead::Read;
  return read;
}

std::vector<StoreRead> ParseSectionsXml(const std::string& bytes, const std::string& root,
                                        const std::vector<StoreSection>& sections) {
  std::vector<StoreRead> out(sections.size());
  StoreRead read;
  pugi::xml_document doc;
  pugi::xml_node element = RootElement(bytes, root, doc, read);
  for (size_t i = 0; i < sections.size(); ++i) {
    out[i].status = StoreRead::Missing;
    if (!element) {
      out[i].status = StoreRead::Damaged;
      out[i].reason = read.reason;
      continue;
    }
    int found = 0;
    for (pugi::xml_node child : element.children()) {
      if (child.type() != pugi::node_element || strcasecmp(child.name(), sections[i].root.c_str()) != 0) continue;
      if (++found > 1) {
        out[i].status = StoreRead::Damaged;
        out[i].reason = "有多个“" + sections[i].root + "”";
        break;
      }
      out[i].status = ReadRows(child, sections[i].names, out[i].rows, out[i].reason) ? StoreRead::Read
                                                                                       : StoreRead::Damaged;
    }
  }
  return out;
}

StoreRead ReadStoreXml(const std::string& path, const std::string& root, const std::vector<std::string>& names) {
  StoreRead read;
  std::string bytes;
  int error = 0;
  switch (platform::ReadFileBounded(path, platform::kMaxTextFileSize, bytes, &error)) {
    case platform::ReadResult::Read:
      return ParseStoreXml(bytes, root, names);
    case platform::ReadResult::Missing:
      read.status = StoreRead::Missing;
      return read;
    case platform::ReadResult::NotAFile: {
      std::error_code ec;
      read.status = StoreRead::NotAFile;
      read.reason = std::filesystem::is_directory(path, ec) ? "它是一个文件夹" : "它不是普通文件";
      return read;
    }
    case platform::ReadResult::TooLarge:
      read.status = StoreRead::Damaged;
      read.reason = platform::FileErrorText(EFBIG);
      return read;
    case platform::ReadResult::Failed:
      break;
  }
  read.status = StoreRead::Unreadable;
  read.reason = platform::FileErrorText(error);
  return read;
}

bool StoreFileGuard::KeepCopy(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::exists(path, ec))
    std::filesystem::copy_file(path, path + ".broken", std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return false;
  broken_.clear();
  return true;
}

std::vector<std::vector<std::string>> StoreFileGuard::Load(const std::string& kind, const std::string& path,
                                                           const std::string& root,
                                                           const std::vector<std::string>& names) {
  StoreRead read = ReadStoreXml(path, root, names);
  const std::string name = platform::PathForMessage(path);
  std::string message = kind + "文件“" + name + "”";
  switch (read.status) {
    case StoreRead::Read:
    case StoreRead::Missing:
      return std::move(read.rows);
    case StoreRead::NotAFile:
      // Nothing to keep; a save fails on its own while the folder is there.
      throw Exception(message + "无法读取（" + read.reason + "）。");
    case StoreRead::Unreadable:
      message += "无法读取（" + read.reason + "）。";
      break;
    case StoreRead::Damaged:
      message += "已损坏，无法读取（" + read.reason + "）。";
      break;
  }
  broken_ = path;
  if (KeepCopy(path))
    message += "原文件已另存为“" + name + ".broken”。";
  else
    message += "未能另存原文件，保存前将再次尝试。";
  throw Exception(message);
}

void StoreFileGuard::Save(const std::string& path, const std::string& bytes) {
  if (!broken_.empty() && broken_ == path && !KeepCopy(path))
    throw Exception("文件“" + platform::PathForMessage(path) + "”未能读取，也未能另存，为免丢失其内容，未保存。");
  try {
    platform::WriteFileAtomically(path, bytes);
  } catch (const std::exception& e) {
    throw Exception(e.what());
  }
}
