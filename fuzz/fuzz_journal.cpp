// Any bytes as a package journal: parsing never fails badly, a journal that
// parses formats back to the same steps, and finishing it in a folder of a
// temporary tree touches nothing outside that folder.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "update/journal.h"

namespace {

// The tree: ROOT/outside.txt beside ROOT/app/, in memory where the machine has /dev/shm.
const std::string& Root() {
  static const std::string root = [] {
    std::string pattern = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/qvx-fuzz-XXXXXX");
    if (!mkdtemp(pattern.data())) abort();
    std::filesystem::create_directory(pattern + "/app");
    std::ofstream(pattern + "/outside.txt") << "outside";
    return pattern + "/";
  }();
  static const bool cleaned_at_exit = std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }) == 0;
  (void)cleaned_at_exit;
  return root;
}

bool Same(const std::vector<update::TJournalStep>& a, const std::vector<update::TJournalStep>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].folder != b[i].folder || a[i].target != b[i].target || a[i].backup != b[i].backup ||
        a[i].staged != b[i].staged)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<update::TJournalStep> steps, again;
  if (update::ParseJournal(text, steps) && (!update::ParseJournal(update::FormatJournal(steps), again) || !Same(steps, again))) {
    std::fprintf(stderr, "a journal does not format back to itself\n");
    abort();
  }
  const std::string& root = Root();
  const std::string app = root + "app/";
  const std::string staging = app + update::kStagingPrefix + "fuzzed/";
  std::filesystem::create_directories(staging);
  std::ofstream(staging + update::kJournalName, std::ios::binary).write(text.data(), static_cast<std::streamsize>(size));
  std::string error;
  update::RecoverInterruptedPackages(app, error);
  std::error_code ec;
  if (!std::filesystem::exists(root + "outside.txt", ec)) {
    std::fprintf(stderr, "a journal reached out of its folder\n");
    abort();
  }
  for (const auto& e : std::filesystem::directory_iterator(app)) std::filesystem::remove_all(e.path(), ec);
  return 0;
}
