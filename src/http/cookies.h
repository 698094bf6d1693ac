#pragma once
// A client's cookies, kept per host: a cookie is sent only to the host (and
// port) whose answer set it, whatever path or expiry it names. Within a host
// cookies are keyed by name (letter case ignored) and sent in the order their
// names first arrived. Every count is bounded: a cookie longer than
// kMaxCookieBytes is ignored, and a host keeps at most kMaxCookiesPerHost, the
// one set longest ago making way for a new one.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class TCookieItem {
 public:
  std::string Name;
  std::string Value;
  std::string Text;  // the Set-Cookie value last parsed
  std::string Expires;
  std::string Path;
  std::string Domain;
  std::string Host;  // the host (lowercased, with its port) whose answer set it

  // Re-reads the item from a Set-Cookie value (only when it differs from Text).
  void Parse(const std::string& set_cookie);
};

class TCookieManager {
 public:
  static constexpr int kMaxCookiesPerHost = 50;
  static constexpr size_t kMaxCookieBytes = 4096;  // the whole Set-Cookie value

  void AddSetCookie(const std::string& value, const std::string& host);
  // The Cookie field for a request to `host`: its cookies only.
  std::string BuildCookieHeader(const std::string& host) const;
  // The cookie of that name set by `host`'s answers, -1 when none.
  int IndexOf(const std::string& name, const std::string& host) const;
  TCookieItem* Item(int index) const;
  int Count() const { return static_cast<int>(items_.size()); }
  void Clear();

 private:
  static std::string Key(const std::string& host, const std::string& name);

  std::vector<std::unique_ptr<TCookieItem>> items_;  // in the order their names first arrived
  std::vector<uint64_t> set_at_;                     // per item: when it was last set
  std::unordered_map<std::string, int> index_;       // host and lowercased name -> index
  std::unordered_map<std::string, int> per_host_;    // lowercased host -> cookies kept
  uint64_t clock_ = 0;
};
