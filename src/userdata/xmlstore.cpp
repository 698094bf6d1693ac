#include "userdata/xmlstore.h"

#include <strings.h>

#include <filesystem>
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

std::vector<std::vector<std::string>> ReadStoreXml(const std::string& path, const std::vector<std::string>& names,
                                                   bool& exists) {
  std::vector<std::vector<std::string>> rows;
  std::error_code ec;
  exists = std::filesystem::exists(path, ec);
  if (!exists) return rows;
  pugi::xml_document doc;
  // The bytes are taken as they are: no conversion because of the declaration.
  // Files written before TAB, CR and LF became character references hold them
  // raw; they are kept as written instead of being turned into blanks.
  const unsigned options = pugi::parse_default & ~(pugi::parse_wconv_attribute | pugi::parse_eol);
  pugi::xml_parse_result result = doc.load_file(path.c_str(), options, pugi::encoding_utf8);
  if (!result) {
    if (result.status == pugi::status_file_not_found || result.status == pugi::status_io_error)
      throw Exception("无法读取文件");
    if (result.status == pugi::status_out_of_memory) throw Exception("内存不足");
    throw Exception("第" + std::to_string(result.offset) + "字节处格式错误");
  }
  pugi::xml_node root = doc.document_element();
  for (pugi::xml_node child : root.children()) {
    if (child.type() != pugi::node_element) continue;
    std::vector<std::string> row(names.size());
    for (size_t i = 0; i < names.size(); ++i)
      for (pugi::xml_attribute a : child.attributes())
        if (strcasecmp(a.name(), names[i].c_str()) == 0) {
          row[i] = a.value();
          break;
        }
    rows.push_back(std::move(row));
  }
  return rows;
}

namespace {

// A file name as GBK text for a message (names on disk are UTF-8).
std::string ShownName(const std::string& path) {
  std::string gbk = platform::Utf8ToGbk(path);
  return gbk.empty() ? path : gbk;
}

}  // namespace

bool StoreFileGuard::KeepCopy(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::exists(path, ec))
    std::filesystem::copy_file(path, path + ".broken", std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return false;
  broken_.clear();
  return true;
}

void StoreFileGuard::Damaged(const std::string& kind, const std::string& path, const std::string& reason) {
  broken_ = path;
  const std::string name = ShownName(path);
  std::string message = kind + "文件“" + name + "”已损坏，无法读取（" + reason + "）。";
  if (KeepCopy(path))
    message += "原文件已另存为“" + name + ".broken”。";
  else
    message += "未能另存原文件，保存前将再次尝试。";
  throw Exception(message);
}

void StoreFileGuard::Save(const std::string& path, const std::string& bytes) {
  if (!broken_.empty() && broken_ == path && !KeepCopy(path))
    throw Exception("无法另存已损坏的文件“" + ShownName(path) + "”，未保存");
  try {
    platform::WriteFileAtomically(path, bytes);
  } catch (const std::exception& e) {
    throw Exception(e.what());
  }
}
