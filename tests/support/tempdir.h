#pragma once
// Test helpers: a temporary folder removed at the end of the test, file helpers.
#include <string>

namespace testsupport {

class TempDir {
 public:
  TempDir();
  // Inside `base` (a tmpfs such as /dev/shm for tests that change thousands of
  // files), or the usual place when `base` is not a folder.
  explicit TempDir(const std::string& base);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // The folder, ending with "/".
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);
// The folder of the running test binary, ending with "/".
std::string BinaryFolder();

}  // namespace testsupport
