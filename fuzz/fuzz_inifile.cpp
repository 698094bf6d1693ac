// The ini reader on arbitrary bytes (sections, keys, values, CR/LF mixes, NUL
// bytes, huge lines); a write must set its key and leave every other value as it
// read.
#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_file.h"
#include "platform/inifile.h"

namespace {

bool SameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  platform::IniFile ini(FuzzFile("Config.ini", data, size));
  // The section names the bytes spell, and two that files always use.
  std::set<std::string> sections{"set", "FileVer"};
  for (size_t open = text.find('['); open != std::string::npos; open = text.find('[', open + 1)) {
    size_t close = text.find_first_of("]\r\n", open + 1);
    if (close != std::string::npos && text[close] == ']' && close - open < 64)
      sections.insert(text.substr(open + 1, close - open - 1));
    if (sections.size() > 16) break;
  }
  std::vector<std::pair<std::pair<std::string, std::string>, std::string>> values;
  for (const std::string& s : sections) {
    ini.SectionExists(s);
    for (const std::string& k : ini.ReadSection(s)) {
      values.push_back({{s, k}, ini.ReadString(s, k, "(none)")});
      ini.ReadInteger(s, k, 0);
      ini.ReadBool(s, k, false);
    }
  }
  try {
    ini.WriteString("set", "AutoPlayInterval", "7");
  } catch (const platform::IniError&) {
    return 0;
  }
  if (ini.ReadString("set", "AutoPlayInterval", "") != "7") abort();
  for (const auto& [where, value] : values) {
    const auto& [s, k] = where;
    if (SameName(s, "set") && SameName(k, "AutoPlayInterval")) continue;
    if (ini.ReadString(s, k, "(none)") != value) abort();
  }
  return 0;
}
