// Any bytes as an update package, installed into a folder of a temporary tree:
// whatever the bytes, nothing lands outside that folder, and a package that fails
// leaves the folder as it was (empty here).
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "updater/package.h"
#include "updater/unzip.h"

namespace {

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

// The tree: ROOT/pkg.zip and ROOT/app/, in memory where the machine has /dev/shm.
const std::string& Root() {
  static const std::string root = [] {
    std::string pattern = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/qvx-fuzz-XXXXXX");
    if (!mkdtemp(pattern.data())) abort();
    std::filesystem::create_directory(pattern + "/app");
    return pattern + "/";
  }();
  static const bool cleaned_at_exit = std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }) == 0;
  (void)cleaned_at_exit;
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& root = Root();
  const std::string app = root + "app/";
  std::ofstream(root + "pkg.zip", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  bool failed = false;
  try {
    patchmule::InstallPackage(root + "pkg.zip", app);
  } catch (const patchmule::UnzipError&) {
    failed = true;
  }
  if (Names(root) != std::set<std::string>{"app", "pkg.zip"}) {
    std::fprintf(stderr, "written outside the destination\n");
    abort();
  }
  const std::set<std::string> placed = Names(app);
  for (const std::string& name : placed) {
    if (name.rfind(".patchmule-staging", 0) == 0) {
      std::fprintf(stderr, "staging folder left behind\n");
      abort();
    }
  }
  if (failed && !placed.empty()) {
    std::fprintf(stderr, "a failed package changed the destination\n");
    abort();
  }
  for (const std::string& name : placed) std::filesystem::remove_all(app + name);
  return 0;
}
