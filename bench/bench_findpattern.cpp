// Walking a 2 MB letter-index page of 10,000 items with FindPattern, beside
// PCRE2's own JIT match loop over the same text.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "catalogue/worker.h"
#include "html/htmlparse.h"
#include "timing.h"

int main() {
  std::string page;
  // The || keeps appending until both hold: at least 2 MB of text and at least 10,000 items.
  for (int i = 0; page.size() < 2u * 1024 * 1024 || i < 10000; ++i)
    page += std::string(16, ' ') + "\t<a href=\"/comic/" + std::to_string(i) +
            "/index.html\" target=\"_blank\">\xC2\xFE\xBB\xAD " + std::to_string(i) + std::string(120, ' ') +
            "</a>\r\n<p>filler line of the listing page</p>\r\n";
  const std::string pattern = TMyCartoonThread::kLetterItem;

  int found = 0;
  // Each of the 15 runs builds a fresh parser and copies the page into it, so the copy and
  // PrepareText are timed with the search.
  double ours = bench::MedianMs(15, [&] {
    THtmlParse p;
    p.Buffer = page;
    p.PrepareText("gbk");
    std::string t;
    // Reset on every run, so after timing `found` holds one run's count.
    found = 0;
    while (p.FindPattern(pattern, t)) ++found;
  });

  int err;
  PCRE2_SIZE erroff;
  pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
  // PCRE2_NEWLINE_ANY makes CR LF and the other line endings count as newlines for this pattern.
  pcre2_set_newline(cc, PCRE2_NEWLINE_ANY);
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.c_str()), pattern.size(), PCRE2_CASELESS,
                                   &err, &erroff, cc);
  // Once JIT-compiled, pcre2_match runs the JIT code on each call.
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  pcre2_match_data* md = pcre2_match_data_create_from_pattern(code, nullptr);
  int ref_found = 0;
  double ref = bench::MedianMs(15, [&] {
    // The reference also copies the page once, as receiving it does.
    std::string text = page;
    PCRE2_SIZE off = 0;
    ref_found = 0;
    while (pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), off, 0, md, nullptr) > 0) {
      PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
      // Copies group 1 out, so each reference match also builds a string.
      std::string capture(text.data() + ov[2], ov[3] - ov[2]);
      // An empty match moves on one byte, e.g. a match at [5,5) resumes at 6, so the loop cannot
      // stall at one offset.
      off = ov[1] > ov[0] ? ov[1] : ov[1] + 1;
      ++ref_found;
    }
  });
  // A count mismatch is printed, but the timings are still reported.
  if (found != ref_found) std::printf("bench: mismatch %d vs %d\n", found, ref_found);
  // Lower is better with goal 1.5: our time may be at most 1.5 times the JIT loop's.
  bench::Report("findpattern_letter_page_2MB", ours, "ms", "pcre2_jit_loop", ref, 1.5, true);
  pcre2_match_data_free(md);
  pcre2_code_free(code);
  pcre2_compile_context_free(cc);
  return 0;
}
