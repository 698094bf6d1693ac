// The DNS preload file ("cache/dns.txt") on arbitrary bytes, as a TAB file and as
// a ".csv" one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_file.h"
#include "http/dnscache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const char* name : {"dns.txt", "dns.CSV"}) {
    const std::string path = FuzzFile(name, data, size);
    TTxtDatFile file;
    if (!file.LoadFromFile(path)) abort();
    for (int i = 0; i <= file.Count(); ++i) {
      const std::vector<std::string>* row = file.Row(i);
      if ((row == nullptr) != (i == file.Count())) abort();
      if (row && row->empty()) abort();  // a line without a field is skipped
    }
    TDnsCache cache;
    cache.LoadFromFile(path);
    for (int i = 0; i < cache.Count(); ++i) {
      const TDnsItem* item = cache.Item(i);
      if (!item || cache.IndexOf(item->Name) < 0) abort();
    }
  }
  return 0;
}
