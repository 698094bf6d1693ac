#pragma once
// The two XML files of the stores: our own writer for their exact byte layout,
// pugixml to read them. Texts are GBK bytes in and out, whatever the declaration
// says.
#include <string>
#include <vector>

// "&amp;", "&lt;", "&gt;", "&apos;" and "&quot;" for the five special bytes.
std::string XmlEscape(const std::string& value);

struct XmlRecord {
  std::vector<std::pair<std::string, std::string>> attributes;  // in the order written
};

// The file's bytes: declaration, root start tag, one indented empty-element line
// per record, root end tag; CR LF after every line; an empty root on one line.
std::string BuildStoreXml(const std::string& root, const std::string& element, const std::vector<XmlRecord>& records);

// Reads every child element of the root (whatever its name) and the named
// attributes of each (names matched ignoring case; missing ones empty). Raises
// Exception with the reader's message when the file does not parse; answers an
// empty list when the file does not exist (`exists` false).
std::vector<std::vector<std::string>> ReadStoreXml(const std::string& path, const std::vector<std::string>& names,
                                                   bool& exists);

// Saves atomically. Before the first save over a file that failed to parse, the
// damaged file is kept beside as "<file>.broken" (an older copy is replaced).
class StoreFileGuard {
 public:
  void MarkBroken(const std::string& path) { broken_ = path; }
  void Save(const std::string& path, const std::string& bytes);

 private:
  std::string broken_;
};
