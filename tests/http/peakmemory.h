#pragma once
// The process's own account of its resident memory (/proc/self/status): the
// peak since a reset, so that a test measures only what it does.
#include <fstream>
#include <string>

namespace httptest {

// A field of /proc/self/status in bytes ("VmHWM", "VmRSS"); -1 when absent.
inline long long StatusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1)) * 1024;
  return -1;
}

// Resets the peak to what is resident now. False when the system did not: the
// peak then still stands above the resident size.
inline bool ResetPeak() {
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  const long long peak = StatusBytes("VmHWM"), resident = StatusBytes("VmRSS");
  return peak >= 0 && resident >= 0 && peak <= resident + (1 << 20);
}

// Bytes the peak rose by since the reset, measured against the resident size then.
class PeakGrowth {
 public:
  PeakGrowth() : ok_(ResetPeak()), base_(StatusBytes("VmRSS")) {}
  bool ok() const { return ok_; }
  long long Bytes() const { return StatusBytes("VmHWM") - base_; }

 private:
  bool ok_;
  long long base_;
};

}  // namespace httptest
