/*
 * Creates a uniquely named test folder with mkdtemp and deletes it, with everything inside, when
 * the TempDir is destroyed. The free functions read and write whole files in binary, tell whether
 * a path exists, and find the running binary's folder through /proc/self/exe.
 */
#include "tempdir.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path().string()) {}

TempDir::TempDir(const std::string& base) {
  std::error_code ec;
  // A base that is not a folder falls back to the system temp folder; mkdtemp fills in the six X's
  // in place, so pattern ends up holding the real name.
  std::string pattern = (std::filesystem::is_directory(base, ec) ? base : std::filesystem::temp_directory_path().string()) +
                        "/qvx-test-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern + "/";
}

TempDir::~TempDir() {
  std::error_code ec;
  // Owner rights are restored first so that remove_all can enter subfolders a test made
  // unreadable; both calls take an error code, so the destructor never throws.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool Exists(const std::string& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link still counts as existing.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

std::string BinaryFolder() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  // When readlink fails, n is -1 and p is empty; rfind then gives npos, npos + 1 wraps to 0, and
  // substr returns "".
  std::string p(buf, n > 0 ? static_cast<size_t>(n) : 0);
  return p.substr(0, p.rfind('/') + 1);
}

}  // namespace testsupport
