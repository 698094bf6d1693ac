#pragma once
// A small harness: the median of repeated runs, and the line format that
// scripts read ("bench: NAME: VALUE UNIT, reference REF VALUE UNIT, ratio R (goal <= G)").
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace bench {

inline double MedianMs(int runs, const std::function<void()>& fn) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    auto a = std::chrono::steady_clock::now();
    fn();
    t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// `lower_is_better`: the goal is ratio <= goal; otherwise ratio >= goal.
inline void Report(const std::string& name, double value, const std::string& unit, const std::string& ref_name,
                   double ref, double goal, bool lower_is_better) {
  double ratio = ref > 0 ? value / ref : 0;
  std::printf("bench: %s: %.2f %s, reference %s %.2f %s, ratio %.2f (goal %s %.2f)\n", name.c_str(), value,
              unit.c_str(), ref_name.c_str(), ref, unit.c_str(), ratio, lower_is_better ? "<=" : ">=", goal);
  std::fflush(stdout);
}

}  // namespace bench
