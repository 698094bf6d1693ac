#include "http/dnscache.h"

#include <arpa/inet.h>

#include <mutex>

#include "common/helpers.h"
#include "platform/folders.h"
#include "platform/fileio.h"

bool TTxtDatFile::LoadFromFile(const std::string& file_name) {
  std::string ext = LowerAscii(file_name.size() >= 4 ? file_name.substr(file_name.size() - 4) : "");
  IsCsv = ext == ".csv";
  std::string bytes;
  if (!platform::ReadWholeFile(file_name, bytes)) return false;
  LoadFromText(bytes);
  return true;
}

void TTxtDatFile::LoadFromText(const std::string& text) {
  Clear();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    AddLine(text.substr(start, end - start));
    start = end + 1;
    if (end < text.size() && text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
}

int TTxtDatFile::AddLine(const std::string& line) {
  std::vector<std::string> fields;
  SplitText(line, IsCsv ? std::string(",") : std::string(1, Delimiter), fields);
  if (fields.empty()) return -1;
  int index = static_cast<int>(rows_.size());
  index_[fields[0]] = index;
  rows_.push_back(std::move(fields));
  return index;
}

const std::vector<std::string>* TTxtDatFile::Row(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return &rows_[static_cast<size_t>(index)];
}

void TTxtDatFile::Clear() {
  index_.clear();
  rows_.clear();
}

int TDnsCache::IndexOf(const std::string& name) {
  std::lock_guard guard(mutex_);
  auto it = index_.find(LowerAscii(name));
  return it == index_.end() ? -1 : it->second;
}

int TDnsCache::Add(const std::string& name, uint32_t address) {
  auto item = std::make_unique<TDnsItem>(TDnsItem{name, address});
  std::lock_guard guard(mutex_);
  int index = static_cast<int>(items_.size());
  items_.push_back(std::move(item));
  index_[LowerAscii(name)] = index;
  return index;
}

int TDnsCache::AddText(const std::string& name, const std::string& dotted) {
  // inet_addr answers INADDR_NONE (255.255.255.255) for a text that is not an address.
  return Add(name, inet_addr(dotted.c_str()));
}

const TDnsItem* TDnsCache::Item(int index) {
  std::lock_guard guard(mutex_);
  if (index < 0 || index >= static_cast<int>(items_.size())) return nullptr;
  return items_[static_cast<size_t>(index)].get();
}

int TDnsCache::Count() {
  std::lock_guard guard(mutex_);
  return static_cast<int>(items_.size());
}

void TDnsCache::LoadFromFile(const std::string& file_name) {
  TTxtDatFile file;
  if (!file.LoadFromFile(file_name)) return;
  for (int i = 0; i < file.Count(); ++i) {
    const auto& row = *file.Row(i);
    if (row.size() == 2 && IndexOf(row[0]) < 0) AddText(row[0], row[1]);
  }
}

TDnsCache& DnsCache() {
  static TDnsCache cache;
  static std::once_flag loaded;
  std::call_once(loaded, [] { cache.LoadFromFile(platform::InProgramFolder("cache/dns.txt")); });
  return cache;
}
