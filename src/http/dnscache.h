#pragma once
// Host names resolved during a run, each looked up once; preloaded from
// "cache/dns.txt" (host, TAB, dotted IPv4 address) and never written back.
// A lookup runs on a helper thread of its own, so that whoever waits for it can
// stop waiting at once: an abandoned lookup finishes (or hangs) on its own, and
// what it finds is still cached.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class TAbortSignal;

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

// Shared by every thread that connects; each operation takes the cache's lock.
class TDnsCache {
 public:
  // Looks a host name up: its first IPv4 address (network byte order), or none.
  using Lookup = std::function<std::optional<uint32_t>(const std::string& host)>;
  // The system's lookup (getaddrinfo, IPv4).
  static std::optional<uint32_t> SystemLookup(const std::string& host);
  // Lookups that may be under way at once; beyond them a name fails at once.
  static constexpr int kMaxLookups = 16;

  TDnsCache();
  ~TDnsCache();
  TDnsCache(const TDnsCache&) = delete;
  TDnsCache& operator=(const TDnsCache&) = delete;

  // The address of `host`: cached, a dotted IPv4 address as it stands, or looked
  // up on a helper thread (one lookup per name, whoever else asks meanwhile
  // waits for the same) and then cached. None when the name cannot be resolved,
  // or at once when `abort` is raised before the lookup ends.
  std::optional<uint32_t> Resolve(const std::string& host, const TAbortSignal* abort = nullptr);
  // Puts another lookup in place of the system's; answers the one it replaced.
  // Tests use it so that no name is ever looked up beyond the machine.
  Lookup SetLookup(Lookup lookup);

  int IndexOf(const std::string& name);
  int Add(const std::string& name, uint32_t address);
  // An address that is not dotted decimal is stored as 255.255.255.255.
  int AddText(const std::string& name, const std::string& dotted);
  // Entries are never removed during a run, so a returned index stays valid.
  const TDnsItem* Item(int index);
  void LoadFromFile(const std::string& file_name);
  int Count();

 private:
  struct Pending;
  int AddLocked(const std::string& name, uint32_t address);  // holds mutex_
  std::mutex mutex_;
  std::vector<std::unique_ptr<TDnsItem>> items_;
  std::unordered_map<std::string, int> index_;  // lowercased name -> index
  Lookup lookup_;
  // Lookups under way (or ended with no one waiting any more), by lowercased name.
  std::unordered_map<std::string, std::shared_ptr<Pending>> pending_;
  // Helper threads still running, abandoned ones included; shared with them.
  std::shared_ptr<std::atomic<int>> running_ = std::make_shared<std::atomic<int>>(0);
};

// The process-wide cache, preloaded from the program folder's "cache/dns.txt" on
// first use.
TDnsCache& DnsCache();
