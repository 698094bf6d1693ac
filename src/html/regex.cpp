// Wraps PCRE2's 8-bit library: the constructor compiles once, tries JIT and records the group
// count, and Find copies the group offsets into views of the subject. The define must precede
// pcre2.h to select the 8-bit functions. The views in a Match are only valid while the caller's
// subject is.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "html/regex.h"

#include <pcre2.h>

#include <memory>

#include "common/exception.h"

namespace {

struct MatchDataDeleter {
  void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
};

}  // namespace

TRegex::TRegex(const std::string& pattern, bool caseless) : pattern_(pattern) {
  std::unique_ptr<pcre2_compile_context, decltype(&pcre2_compile_context_free)> ctx(
      pcre2_compile_context_create(nullptr), &pcre2_compile_context_free);
  pcre2_set_newline(ctx.get(), PCRE2_NEWLINE_ANY);
  int err = 0;
  PCRE2_SIZE err_at = 0;
  // On failure this raises with PCRE2's message and the offset in the pattern. The compile context
  // is freed by its holder either way.
  code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), caseless ? PCRE2_CASELESS : 0,
                        &err, &err_at, ctx.get());
  if (!code_) {
    PCRE2_UCHAR msg[256];
    pcre2_get_error_message(err, msg, sizeof msg);
    throw Exception(std::string(reinterpret_cast<char*>(msg)) + " at offset " + std::to_string(err_at));
  }
  pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);  // falls back to the interpreter when unavailable
  uint32_t count = 0;
  pcre2_pattern_info(code_, PCRE2_INFO_CAPTURECOUNT, &count);
  groups_ = static_cast<int>(count);
}

TRegex::~TRegex() { pcre2_code_free(code_); }

bool TRegex::Find(std::string_view subject, size_t offset, Match& match) const {
  if (offset > subject.size()) return false;
  // One match-data block per thread and pattern size, reused across calls.
  thread_local std::unique_ptr<pcre2_match_data, MatchDataDeleter> data;
  thread_local uint32_t data_pairs = 0;
  const uint32_t pairs = static_cast<uint32_t>(groups_) + 1;
  if (!data || data_pairs < pairs) {
    data.reset(pcre2_match_data_create(pairs < 16 ? 16 : pairs, nullptr));
    data_pairs = pairs < 16 ? 16 : pairs;
  }
  int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), offset, 0, data.get(),
                       nullptr);
  if (rc < 0) return false;
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.get());
  match.start = ov[0];
  match.end = ov[1];
  match.groups.assign(static_cast<size_t>(groups_), std::string_view());
  // rc is one more than the highest group that matched, so later groups stay empty, as do unset
  // groups below it.
  for (int g = 1; g <= groups_ && g < rc; ++g) {
    if (ov[2 * g] == PCRE2_UNSET) continue;
    match.groups[static_cast<size_t>(g - 1)] = subject.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]);
  }
  return true;
}
