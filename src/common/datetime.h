#pragma once
// Date-times as day counts: the integral part is the date (day 0 is
// 30 December 1899), the fraction the time of day; 0 stands for "no date".
// Before day 0 the time of day is subtracted from the (negative) date.

using TDateTime = double;

// Raise EConvertError for an impossible date or time.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec = 0);
// Date plus time, with the sign rule for dates before day 0.
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second);

struct DateTimeParts {
  int year, month, day, hour, minute, second, msec;
  int day_of_week;  // 0 = Sunday
};
DateTimeParts DecodeDateTime(TDateTime value);

// The current local date-time.
TDateTime Now();
