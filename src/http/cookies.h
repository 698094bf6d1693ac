#pragma once
// A client's cookies, keyed by name alone (letter case ignored) and all sent with
// every request of that client, whatever host, path or expiry they name.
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

  // Re-reads the item from a Set-Cookie value (only when it differs from Text).
  void Parse(const std::string& set_cookie);
};

class TCookieManager {
 public:
  void AddSetCookie(const std::string& value, const std::string& host);
  std::string BuildCookieHeader(const std::string& host) const;
  int IndexOf(const std::string& name) const;
  TCookieItem* Item(int index) const;
  int Count() const { return static_cast<int>(items_.size()); }
  void Clear();

 private:
  std::vector<std::unique_ptr<TCookieItem>> items_;
  std::unordered_map<std::string, int> index_;  // lowercased name -> index
};
