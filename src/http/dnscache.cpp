/*
 * Resolves host names to IPv4 addresses through a cache shared by the whole process, with a small
 * delimited-text reader used to preload it. Resolve checks items_ under mutex_ and stores dotted
 * addresses directly. Otherwise every caller asking for the same lowercased name shares one
 * Pending record, while a detached thread runs a copy of lookup_ and signals that record. Each
 * waiter that sees a success adds it once. running_ is a counter the threads keep hold of, so
 * kMaxLookups still limits them after their callers have gone.
 */
#include "http/dnscache.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "common/helpers.h"
#include "http/abortsignal.h"
#include "platform/folders.h"
#include "platform/fileio.h"

// The extension test ignores case and sets IsCsv before the read, so a failed read still changes
// it while the rows already held stay.
bool TTxtDatFile::LoadFromFile(const std::string& file_name) {
  std::string ext = LowerAscii(file_name.size() >= 4 ? file_name.substr(file_name.size() - 4) : "");
  IsCsv = ext == ".csv";
  std::string bytes;
  if (!platform::ReadWholeFile(file_name, bytes)) return false;
  LoadFromText(bytes);
  return true;
}

// Each CR, LF or CR LF pair ends a line, and text after the last break still forms a row: "a\r\nb"
// gives rows a and b, while "\n\r" counts as two breaks.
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

// A line that gives no fields adds nothing and returns -1; when two rows share a first field,
// index_ points at the later one.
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

// One lookup under way. The helper thread writes `address`, then sets `done`
// and makes `fd` readable for good, which wakes every waiter at once.
struct TDnsCache::Pending {
  Pending() : fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~Pending() {
    if (fd >= 0) ::close(fd);
  }
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;

  // address is written before the release store of done, so a waiter whose acquire load sees done
  // also sees the address.
  void Finish(std::optional<uint32_t> found) {
    address = found;
    done.store(true, std::memory_order_release);
    const uint64_t one = 1;
    (void)!::write(fd, &one, sizeof one);
  }
  // True once the lookup has ended; false when `abort` was raised first.
  bool Wait(const TAbortSignal* abort) const {
    const int abort_fd = abort ? abort->Descriptor() : -1;
    pollfd p[2] = {{fd, POLLIN, 0}, {abort_fd, POLLIN, 0}};
    for (;;) {
      if (done.load(std::memory_order_acquire)) return true;
      if (abort && abort->Raised()) return false;
      // Without a descriptor, the flags are looked at every 50 ms.
      const bool look = fd < 0 || (abort && abort_fd < 0);
      const int rc = ::poll(p, abort_fd >= 0 ? 2 : 1, look ? 50 : -1);
      // Whatever wakes poll, the loop checks done and the abort flag again; only a poll error
      // other than EINTR leaves early, answering whatever done holds then.
      if (rc < 0 && errno != EINTR) return done.load(std::memory_order_acquire);
    }
  }

  const int fd;
  std::atomic<bool> done{false};
  std::optional<uint32_t> address;  // read only after `done`
};

TDnsCache::TDnsCache() : lookup_(&TDnsCache::SystemLookup) {}

TDnsCache::~TDnsCache() = default;

std::optional<uint32_t> TDnsCache::SystemLookup(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) return std::nullopt;
  const uint32_t address = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(res);
  return address;
}

TDnsCache::Lookup TDnsCache::SetLookup(Lookup lookup) {
  std::lock_guard guard(mutex_);
  // An empty lookup puts SystemLookup back; lookups already started keep the copy they took.
  return std::exchange(lookup_, lookup ? std::move(lookup) : Lookup(&TDnsCache::SystemLookup));
}

std::optional<uint32_t> TDnsCache::Resolve(const std::string& host, const TAbortSignal* abort) {
  if (host.empty()) return std::nullopt;
  const std::string key = LowerAscii(host);
  std::shared_ptr<Pending> pending;
  Lookup lookup;  // set when this call starts the lookup
  {
    std::lock_guard guard(mutex_);
    if (auto it = index_.find(key); it != index_.end()) return items_[static_cast<size_t>(it->second)]->Address;
    in_addr numeric{};
    if (inet_pton(AF_INET, host.c_str(), &numeric) == 1) {
      AddLocked(host, numeric.s_addr);
      return numeric.s_addr;
    }
    auto it = pending_.find(key);
    // A failure that no one took up is not an answer for later: look again.
    if (it != pending_.end() && it->second->done && !it->second->address) it = pending_.erase(it);
    if (it != pending_.end()) {
      pending = it->second;  // someone else's lookup: wait for the same
    } else {
      // Abandoned threads still count, so while 16 are out every new name fails here and nothing
      // is cached for it.
      if (running_->load() >= kMaxLookups) return std::nullopt;
      pending = std::make_shared<Pending>();
      // Copied under the lock but run outside it, so a slow lookup never holds mutex_.
      lookup = lookup_;
      pending_[key] = pending;
      ++*running_;
    }
  }
  if (lookup) {
    // The lambda holds its own shared pointers, so it can outlive this call and the cache; an
    // exception from the lookup counts as a failure.
    auto run = [pending, lookup, host, running = running_] {
      std::optional<uint32_t> found;
      try {
        found = lookup(host);
      } catch (...) {
      }
      pending->Finish(found);
      --*running;
    };
    try {
      std::thread(run).detach();
    } catch (const std::system_error&) {
      run();  // no thread to be had: the lookup runs here, as it always did
    }
  }
  if (!pending->Wait(abort)) return std::nullopt;
  std::lock_guard guard(mutex_);
  // Only the record this call waited on is removed, since after a failure was dropped above the
  // name may already map to a newer lookup.
  if (auto it = pending_.find(key); it != pending_.end() && it->second == pending) pending_.erase(it);
  if (!pending->address) return std::nullopt;
  // Every waiter on one lookup reaches here; the check lets only the first add an item.
  if (!index_.count(key)) AddLocked(host, *pending->address);
  return pending->address;
}

int TDnsCache::IndexOf(const std::string& name) {
  std::lock_guard guard(mutex_);
  auto it = index_.find(LowerAscii(name));
  return it == index_.end() ? -1 : it->second;
}

int TDnsCache::Add(const std::string& name, uint32_t address) {
  std::lock_guard guard(mutex_);
  return AddLocked(name, address);
}

int TDnsCache::AddLocked(const std::string& name, uint32_t address) {
  // Items are held by unique_ptr so pointers from Item survive growth of items_; a name added
  // twice gets a second item, which index_ then names.
  int index = static_cast<int>(items_.size());
  items_.push_back(std::make_unique<TDnsItem>(TDnsItem{name, address}));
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
    // Only two-field rows are taken, and a name already known keeps its first address.
    if (row.size() == 2 && IndexOf(row[0]) < 0) AddText(row[0], row[1]);
  }
}

TDnsCache& DnsCache() {
  static TDnsCache cache;
  static std::once_flag loaded;
  // call_once makes concurrent first callers wait until the file is read; a missing file leaves
  // the cache empty.
  std::call_once(loaded, [] { cache.LoadFromFile(platform::InProgramFolder("cache/dns.txt")); });
  return cache;
}
