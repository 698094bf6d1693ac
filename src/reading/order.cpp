#include "reading/order.h"

#include <algorithm>
#include <cstddef>
#include <numeric>

namespace {

// Numbers stop growing here: no name carries a larger one, and nothing overflows.
constexpr long long kNumberCap = 1'000'000'000'000LL;

long long Grow(long long value, long long times, long long plus) {
  if (value > (kNumberCap - plus) / times) return kNumberCap;
  return value * times + plus;
}

// The Chinese numerals, as GBK characters (this file's narrow literals are GBK).
struct Numeral {
  const char* gbk;
  int value;  // a digit, or a unit (10, 100, 1000, 10000)
  bool unit;
};
const Numeral kNumerals[] = {
    {"零", 0, false}, {"〇", 0, false}, {"一", 1, false}, {"二", 2, false}, {"两", 2, false},
    {"三", 3, false}, {"四", 4, false}, {"五", 5, false}, {"六", 6, false}, {"七", 7, false},
    {"八", 8, false}, {"九", 9, false}, {"十", 10, true}, {"百", 100, true}, {"千", 1000, true},
    {"万", 10000, true},
};

const Numeral* NumeralAt(const std::string& s, size_t at) {
  for (const Numeral& n : kNumerals)
    if (s.compare(at, 2, n.gbk) == 0) return &n;
  return nullptr;
}

// A run of Chinese numerals: positional when it has no unit ("二〇一五"),
// otherwise the usual reading ("十二" 12, "一百零五" 105, "两千" 2000).
long long ChineseValue(const std::vector<const Numeral*>& run) {
  const bool positional = std::none_of(run.begin(), run.end(), [](const Numeral* n) { return n->unit; });
  if (positional) {
    long long v = 0;
    for (const Numeral* n : run) v = Grow(v, 10, n->value);
    return v;
  }
  long long total = 0, section = 0, digit = 0;
  bool seen_digit = false;
  for (const Numeral* n : run) {
    if (!n->unit) {
      digit = n->value;
      seen_digit = true;
    } else if (n->value == 10000) {
      total = std::min(kNumberCap, total + Grow(section + digit, 10000, 0));
      section = digit = 0;
    } else {
      if (!seen_digit && n->value == 10) digit = 1;  // "十二": one ten
      section = std::min(kNumberCap, section + digit * n->value);
      digit = 0;
      seen_digit = false;
    }
  }
  return std::min(kNumberCap, total + section + digit);
}

}  // namespace

std::vector<long long> NumbersInName(const std::string& name) {
  std::vector<long long> numbers;
  long long digits = -1;  // the run of digits under way; -1 none
  std::vector<const Numeral*> chinese;
  auto end_runs = [&] {
    if (digits >= 0) numbers.push_back(digits);
    digits = -1;
    if (!chinese.empty()) numbers.push_back(ChineseValue(chinese));
    chinese.clear();
  };
  for (size_t i = 0; i < name.size();) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x80) {
      if (c >= '0' && c <= '9') {
        if (!chinese.empty()) end_runs();
        digits = Grow(std::max(digits, 0LL), 10, c - '0');
      } else {
        end_runs();
      }
      ++i;
      continue;
    }
    if (i + 1 >= name.size()) break;  // a lead byte cut off
    // Full-width digits "０" to "９" are A3 B0 to A3 B9.
    const unsigned char t = static_cast<unsigned char>(name[i + 1]);
    if (c == 0xA3 && t >= 0xB0 && t <= 0xB9) {
      if (!chinese.empty()) end_runs();
      digits = Grow(std::max(digits, 0LL), 10, t - 0xB0);
    } else if (const Numeral* n = NumeralAt(name, i)) {
      if (digits >= 0) end_runs();
      chinese.push_back(n);
    } else {
      end_runs();
    }
    i += 2;
  }
  end_runs();
  return numbers;
}

std::vector<int> ReadingOrder(const std::vector<std::string>& names) {
  std::vector<std::vector<long long>> keys(names.size());
  for (size_t i = 0; i < names.size(); ++i) keys[i] = NumbersInName(names[i]);
  // Which way the list runs, by its numbered chapters taken in turn.
  int rising = 0, falling = 0;
  const std::vector<long long>* before = nullptr;
  for (const auto& k : keys) {
    if (k.empty()) continue;
    if (before) {
      if (*before < k) ++rising;
      if (k < *before) ++falling;
    }
    before = &k;
  }
  std::vector<int> order(names.size());
  std::iota(order.begin(), order.end(), 0);
  if (falling > rising) std::reverse(order.begin(), order.end());
  // A chapter without a number sorts with the numbered chapter before it (the
  // stable sort keeps it after that one); those before any numbered chapter first.
  std::vector<std::vector<long long>> sort_keys(names.size());
  const std::vector<long long>* last = nullptr;
  for (int i : order) {
    if (!keys[static_cast<size_t>(i)].empty()) last = &keys[static_cast<size_t>(i)];
    if (last) sort_keys[static_cast<size_t>(i)] = *last;
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return sort_keys[static_cast<size_t>(a)] < sort_keys[static_cast<size_t>(b)]; });
  return order;
}

