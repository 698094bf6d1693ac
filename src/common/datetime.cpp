/*
 * Converts between calendar dates and the day-count TDateTime. Integer civil-day algorithms
 * anchored at 1970-01-01 are shifted by kDay0, so that day 0 is 30 December 1899. EncodeDate and
 * EncodeTime validate their fields and build the integral and fractional parts, and EncodeDateTime
 * joins them with the sign rule. DecodeDateTime takes both parts apart again, reading the time
 * from the magnitude of the fraction.
 */
#include "common/datetime.h"

#include <cmath>
#include <ctime>
#include <sys/time.h>

#include "common/exception.h"

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // Moving January and February into the previous year makes March the first month, so the leap
  // day falls at the year's end. For example, 29 February 2000 gets doy 365 of the year counted as
  // 1999.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, int& y, int& m, int& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long yy = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

// This is -25569, the 1970-based count of 30 December 1899. Subtracting it gives the TDateTime
// day, so 1 January 1970 encodes as 25569.
const long long kDay0 = DaysFromCivil(1899, 12, 30);

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

TDateTime EncodeDate(int year, int month, int day) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > kDays[month - 1] + (month == 2 && IsLeap(year) ? 1 : 0))
    throw EConvertError("Invalid argument to date encode");
  return static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kDay0);
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
  if (hour < 0 || hour >= 24 || minute < 0 || minute >= 60 || second < 0 || second >= 60 || msec < 0 || msec >= 1000)
    throw EConvertError("Invalid argument to time encode");
  return (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / 86400000.0;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second) {
  TDateTime date = EncodeDate(year, month, day);
  TDateTime time = EncodeTime(hour, minute, second);
  // For a negative date, subtracting the time moves further from zero: 29 December 1899 at 06:00
  // is -1 - 0.25 = -1.25.
  return date < 0 ? date - time : date + time;
}

DateTimeParts DecodeDateTime(TDateTime value) {
  DateTimeParts p{};
  // Milliseconds of the whole value, the time of day taken as |fraction|.
  double whole = std::trunc(value);
  long long ms = std::llround(std::fabs(value - whole) * 86400000.0);
  long long days = static_cast<long long>(whole);
  // Rounding can reach a whole day: a fraction of 0.9999999999 gives 86400000 ms. That spills into
  // the next day, away from zero, rather than giving hour 24.
  if (ms >= 86400000) {
    ms -= 86400000;
    days += value < 0 ? -1 : 1;
  }
  CivilFromDays(days + kDay0, p.year, p.month, p.day);
  p.hour = static_cast<int>(ms / 3600000);
  p.minute = static_cast<int>(ms / 60000 % 60);
  p.second = static_cast<int>(ms / 1000 % 60);
  p.msec = static_cast<int>(ms % 1000);
  long long dow = (days + kDay0 + 4) % 7;  // 1970-01-01 was a Thursday
  p.day_of_week = static_cast<int>(dow < 0 ? dow + 7 : dow);
  return p;
}

TDateTime Now() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  std::tm t{};
  time_t secs = tv.tv_sec;
  localtime_r(&secs, &t);
  // Microseconds are truncated to milliseconds, and both parts come from the single localtime_r
  // result, so date and time agree.
  return EncodeDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday) +
         EncodeTime(t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(tv.tv_usec / 1000));
}
