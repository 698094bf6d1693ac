#pragma once
// The daily log file: "log/yyyymmdd.LOG" in the program folder, one line a call,
// CR LF after each, appended and never rewritten.
#include <ctime>
#include <stdexcept>
#include <string>

// Quillvex's writer: "date-time[version]:message". Never fails towards the caller
// and may be called from any thread; a line that cannot be written is dropped.
void WriteLog(const std::string& message);

// The date-time text of a line: the locale's short date, a blank and its long
// time; at exactly midnight only the date.
std::string FormatLogDateTime(const std::tm& local);
// The daily file name for a local date: "yyyymmdd.LOG".
std::string LogFileName(const std::tm& local);

namespace patchmule {

class LogError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Patchmule's writer: "date-time:message" in "Log/"; raises LogError when the
// file cannot be opened or written.
void WriteLog(const std::string& message);

}  // namespace patchmule
