#pragma once
// A compiled PCRE2 pattern (byte mode, newline convention "any", JIT when the
// library has it). Compiled once; matching is safe from several threads.
#include <string>
#include <string_view>
#include <vector>

struct pcre2_real_code_8;

class TRegex {
 public:
  // Raises Exception with PCRE2's message when the pattern does not compile.
  TRegex(const std::string& pattern, bool caseless);
  ~TRegex();
  TRegex(const TRegex&) = delete;
  TRegex& operator=(const TRegex&) = delete;

  struct Match {
    size_t start = 0, end = 0;
    std::vector<std::string_view> groups;  // 1..n; empty for a group that did not take part
  };
  // First match at or after `offset`; false when there is none.
  bool Find(std::string_view subject, size_t offset, Match& match) const;
  int GroupCount() const { return groups_; }
  const std::string& Pattern() const { return pattern_; }

 private:
  std::string pattern_;
  pcre2_real_code_8* code_ = nullptr;
  int groups_ = 0;
};
