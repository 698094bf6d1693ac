#include "userdata/xmlstore.h"

#include <strings.h>

#include <filesystem>
#include <pugixml.hpp>

#include "common/exception.h"
#include "platform/inifile.h"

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
  pugi::xml_parse_result result = doc.load_file(path.c_str(), pugi::parse_default, pugi::encoding_utf8);
  if (!result) throw Exception(std::string(result.description()) + " (" + path + ", offset " +
                               std::to_string(result.offset) + ")");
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

void StoreFileGuard::Save(const std::string& path, const std::string& bytes) {
  if (!broken_.empty() && broken_ == path) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
      std::filesystem::copy_file(path, path + ".broken", std::filesystem::copy_options::overwrite_existing, ec);
      if (ec) throw Exception("cannot keep the damaged " + path + ": " + ec.message());
    }
    broken_.clear();
  }
  try {
    platform::WriteFileAtomically(path, bytes);
  } catch (const std::exception& e) {
    throw Exception(e.what());
  }
}
