#pragma once
// Host names resolved during a run, each looked up once; preloaded from
// "cache/dns.txt" (host, TAB, dotted IPv4 address) and never written back.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "thread/basethread.h"

// A line-oriented delimited text file: one row of trimmed fields per line.
class TTxtDatFile {
 public:
  bool IsCsv = false;
  char Delimiter = '\t';

  // False when the file cannot be opened.
  bool LoadFromFile(const std::string& file_name);
  void LoadFromText(const std::string& text);
  int AddLine(const std::string& line);
  const std::vector<std::string>* Row(int index) const;
  int Count() const { return static_cast<int>(rows_.size()); }
  void SetDelimiter(char d) { Delimiter = d; }
  void Clear();

 private:
  std::vector<std::vector<std::string>> rows_;
  std::unordered_map<std::string, int> index_;  // first field -> row
};

struct TDnsItem {
  std::string Name;
  uint32_t Address;  // IPv4, network byte order
};

class TDnsCache : public TBaseThreadList {
 public:
  int IndexOf(const std::string& name);
  int Add(const std::string& name, uint32_t address);
  // An address that is not dotted decimal is stored as 255.255.255.255.
  int AddText(const std::string& name, const std::string& dotted);
  // Entries are never removed during a run, so a returned index stays valid.
  const TDnsItem* Item(int index);
  void LoadFromFile(const std::string& file_name);
  int Count();

 private:
  std::vector<std::unique_ptr<TDnsItem>> items_;
  std::unordered_map<std::string, int> index_;  // lowercased name -> index
};

// The process-wide cache, preloaded from the program folder's "cache/dns.txt" on
// first use.
TDnsCache& DnsCache();
