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

// How many days of logs are kept: today's file and those of the days before.
inline constexpr int kLogDaysKept = 30;
// Removes the daily files ("yyyymmdd.LOG", any letter case of the suffix) of
// `folder` dated more than kLogDaysKept - 1 days before `today`; other files,
// links and files dated later stay. Answers how many were removed.
int PruneLogFolder(const std::string& folder, const std::tm& today);
// At start: prunes the program folder's "log/" (Quillvex) and "Log/" (Patchmule).
void PruneOldLogs();

namespace patchmule {

class LogError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Patchmule's writer: "date-time:message" in "Log/"; raises LogError when the
// file cannot be opened or written.
void WriteLog(const std::string& message);

}  // namespace patchmule
