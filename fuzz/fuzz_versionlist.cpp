// The version lists ("Update.ini", "NewList.ini", "Update/Renewal.Ini") on
// arbitrary bytes, and the version comparison on every text they hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_file.h"
#include "update/zobupdate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TZobUpdate list;
  list.LoadFromFile(FuzzFile("NewList.ini", data, size));
  const int n = list.Count();
  if (list.NameAt(n) != "" || list.VersionAt(n) != "1.0.0.0") abort();
  for (int i = 0; i < n && i < 64; ++i) {
    const std::string name = list.NameAt(i), version = list.VersionAt(i);
    list.VersionOf(name);
    TVersion v;
    ParseVersion(version, v);
    // Equal texts never count as newer.
    if (IsNewerVersion(version, version)) abort();
    IsNewerVersion("1.0.0.0", version);
    IsNewerVersion(version, "1.0.0.0");
  }
  return 0;
}
