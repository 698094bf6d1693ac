#pragma once
// The two XML files of the stores: our own writer for their exact byte layout,
// pugixml to read them. Texts are GBK bytes in and out, whatever the declaration
// says.
#include <string>
#include <vector>

// "&amp;", "&lt;", "&gt;", "&apos;" and "&quot;" for the five special bytes; TAB,
// LF and CR as "&#9;", "&#10;" and "&#13;", which a reader keeps (written raw, a
// reader would turn them into blanks).
std::string XmlEscape(const std::string& value);

struct XmlRecord {
  std::vector<std::pair<std::string, std::string>> attributes;  // in the order written
};

// The file's bytes: declaration, root start tag, one indented empty-element line
// per record, root end tag; CR LF after every line; an empty root on one line.
std::string BuildStoreXml(const std::string& root, const std::string& element, const std::vector<XmlRecord>& records);

// Reads every child element of the root (whatever its name) and the named
// attributes of each (names matched ignoring case; missing ones empty). Raises
// Exception with a short GBK reason when the file does not parse; answers an
// empty list when the file does not exist (`exists` false).
std::vector<std::vector<std::string>> ReadStoreXml(const std::string& path, const std::vector<std::string>& names,
                                                   bool& exists);

// Keeps a store file that failed to load from being lost. The damaged file is
// copied to "<file>.broken" as soon as the load fails (an older copy is
// replaced); when that copy cannot be made, every save over the file tries again
// first and fails rather than replace the only copy. Saves are atomic.
class StoreFileGuard {
 public:
  // Raises the damaged-file message ("<kind>文件“...”已损坏 ...") after keeping the copy.
  [[noreturn]] void Damaged(const std::string& kind, const std::string& path, const std::string& reason);
  void Save(const std::string& path, const std::string& bytes);

 private:
  bool KeepCopy(const std::string& path);
  std::string broken_;  // a damaged file whose copy is still to be made
};
