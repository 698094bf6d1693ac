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

// What reading a store file found.
struct StoreRead {
  enum Status {
    Read,        // `rows` holds every child element of the root
    Missing,     // no such file: the store stays empty
    NotAFile,    // a folder (or a pipe, a device) where the file should be
    Unreadable,  // it could not be read; `reason` says why ("没有权限", ...)
    Damaged,     // not one whole store file of its kind; `reason` says what is wrong
  };
  Status status = Missing;
  std::string reason;  // GBK, for the message
  std::vector<std::vector<std::string>> rows;
};

// Reads the store file whole: exactly one root element named `root` (letter case
// aside), nothing but comments and blanks after it; then, for every child element
// of the root whatever its name, the named attributes (names matched ignoring
// case, missing ones empty, other attributes ignored). Entity and character
// references are decoded into GBK; a character that GBK cannot hold makes the
// file Damaged, since saving it again would change it.
StoreRead ReadStoreXml(const std::string& path, const std::string& root, const std::vector<std::string>& names);
// The same over the file's bytes (Read or Damaged).
StoreRead ParseStoreXml(const std::string& bytes, const std::string& root, const std::vector<std::string>& names);

// A file holding several stores (a backup): one root element `root` whose
// children are the stores' own root elements, each read as above. For each
// section: Read, Missing (no such child) or Damaged (the whole file or that
// section is not of the form; `reason` says why).
struct StoreSection {
  std::string root;
  std::vector<std::string> names;
};
std::vector<StoreRead> ParseSectionsXml(const std::string& bytes, const std::string& root,
                                        const std::vector<StoreSection>& sections);

// Loads store files and keeps one that could not be read from being lost. A
// damaged file is copied to "<file>.broken" as soon as the load fails (an older
// copy is replaced); when that copy cannot be made (or the file could not be read
// at all), every save over the file tries again first and fails rather than
// replace the only copy. Saves are atomic.
class StoreFileGuard {
 public:
  // The rows of the file (none when it is missing). Otherwise raises Exception
  // with the message for the user, in Chinese, naming the file and what happened
  // ("收藏文件“…”已损坏，无法读取（…）。原文件已另存为“….broken”。").
  std::vector<std::vector<std::string>> Load(const std::string& kind, const std::string& path,
                                             const std::string& root, const std::vector<std::string>& names);
  void Save(const std::string& path, const std::string& bytes);

 private:
  bool KeepCopy(const std::string& path);
  std::string broken_;  // a file that could not be read whose copy is still to be made
};
