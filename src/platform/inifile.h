#pragma once
// Private-profile ini files with the rules Windows gives them: section and key
// names match whatever their letter case, a missing file, section or key reads as
// the default, keys are listed in file order, and a write creates the file and the
// section, keeps every other line byte for byte and reaches the disk at once.
// Writes replace the file atomically: a crash or a full disk leaves the old file.
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

class IniError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class IniFile {
 public:
  explicit IniFile(std::string path) : path_(std::move(path)) {}

  const std::string& Path() const { return path_; }

  // Value of the key, blanks trimmed and one pair of enclosing quotes removed.
  std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
  // The value read as a decimal integer; the default when it is missing, empty or
  // not a number (trailing text after the digits is ignored, as Windows does).
  int ReadInteger(const std::string& section, const std::string& key, int def) const;
  bool ReadBool(const std::string& section, const std::string& key, bool def) const;
  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& key) const;
  // Names of the keys of the section, in file order.
  std::vector<std::string> ReadSection(const std::string& section) const;

  // True when the file is missing or can be read; else false, with `why` (GBK)
  // naming the file and the cause. Reads of such a file give the defaults.
  bool Readable(std::string* why = nullptr) const;

  // Sets the key, creating file and section as needed. Throws IniError when the
  // file cannot be written, or exists and cannot be read (it is never written
  // over then); the previous file is then unchanged. A file kept as a link is
  // written through the link.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int value);
  void WriteBool(const std::string& section, const std::string& key, bool value);
  // Removes the key (nothing happens when it is not there).
  void DeleteKey(const std::string& section, const std::string& key);

 private:
  std::string path_;
};

}  // namespace platform
