/*
 * Checks the HTTP date helpers: parsing text into a TDateTime while reporting the zone word
 * separately, turning zone names and numeric offsets into fractions of a day, month names,
 * converting between HTTP dates and the machine's local time, and formatting. ZoneScope sets the
 * process TZ for one test and puts it back on scope exit, so the local-time expectations hold on
 * any machine.
 */
#include "http/httpdate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "common/exception.h"

namespace {

// Runs the body with the process time zone set to `tz`.
class ZoneScope {
 public:
  // Saves any previous TZ first; tzset() then makes the C library reread the variable, since
  // setting TZ alone does not change later local-time conversions.
  explicit ZoneScope(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old, had_ = true;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ZoneScope() {
    // Restores exactly what was there before: the old value, or no TZ at all when there was none.
    if (had_) setenv("TZ", old_.c_str(), 1); else unsetenv("TZ");
    tzset();
  }

 private:
  std::string old_;
  bool had_ = false;
};

TDateTime At(int y, int mo, int d, int h, int mi, int s) { return EncodeDateTime(y, mo, d, h, mi, s); }

}  // namespace

TEST(HttpDate, Parse) {
  struct Case {
    const char* text;
    TDateTime expected;
    const char* zone;
  } cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", At(1994, 11, 6, 8, 49, 37), "GMT"},
      {"Sun, 06 Nov 1994 08:49:37 gmt", At(1994, 11, 6, 8, 49, 37), "GMT"},
      // RFC 850 form: wrong item count.
      {"Sunday, 06-Nov-94 08:49:37 GMT", 0, ""},
      // asctime with a two-space day: six items, year 6, zone "1994".
      {"Sun Nov  6 08:49:37 1994", At(6, 1, 1, 8, 49, 37), "1994"},
      {"Sun, 06 Xyz 1994 08:49 GMT", 0, "GMT"},
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    // Seeded with a stale value so each case shows what the parser leaves in the zone: it may
    // clear it, set it, or set it even when the date itself comes out as 0.
    std::string zone = "stale";
    EXPECT_DOUBLE_EQ(ParseHttpDate(c.text, zone), c.expected) << c.text;
    EXPECT_EQ(zone, c.zone) << c.text;
  }
  std::string zone;
  // Fields that are well formed but name no real date or time throw, unlike the malformed texts
  // above, which return 0.
  EXPECT_THROW(ParseHttpDate("Sun, 31 Feb 1994 08:49:37 GMT", zone), EConvertError);
  EXPECT_THROW(ParseHttpDate("Sun, 00 Nov 1994 08:49:37 GMT", zone), EConvertError);
  EXPECT_THROW(ParseHttpDate("Sun, 06 Nov 1994 24:00:00 GMT", zone), EConvertError);
}

TEST(HttpDate, ZonesAndOffsets) {
  // TDateTime counts days, so an hour is 1/24 and a minute 1/1440; for example -0230 is -(2/24 +
  // 30/1440), about -0.1042.
  const TDateTime hour = 1.0 / 24, minute = hour / 60;
  EXPECT_EQ(ZoneNameToOffset("CST"), "+1030");  // first row wins
  EXPECT_EQ(ZoneNameToOffset("EST"), "+1100");
  EXPECT_EQ(ZoneNameToOffset("gmt"), "-0000");  // case-sensitive itself
  EXPECT_EQ(ZoneNameToOffset("Z"), "+0000");
  EXPECT_NEAR(ZoneOffset("CST"), 10 * hour + 30 * minute, 1e-9);
  EXPECT_NEAR(ZoneOffset(" -0230 "), -(2 * hour + 30 * minute), 1e-9);
  EXPECT_NEAR(ZoneOffset("+0800"), 8 * hour, 1e-9);
  // Each of these yields 0 rather than throwing: an hour or minute out of range, a malformed or
  // short numeric form, a bare year, an empty string and an unknown name.
  for (const char* zero : {"", "+2400", "+0060", "+08:0", "+080", "1994", "NOPE"})
    EXPECT_EQ(ZoneOffset(zero), 0) << zero;
  // An unknown name gives 1 rather than an error, and the match ignores case.
  EXPECT_EQ(MonthFromName("xyz"), 1);
  EXPECT_EQ(MonthFromName("dEc"), 12);
}

TEST(HttpDate, ToLocalUsesTheMachineZone) {
  ZoneScope tz("UTC-8");  // POSIX sign: eight hours east of Greenwich
  // With the zone eight hours east, the local offset is 8/24 of a day, about 0.3333.
  EXPECT_NEAR(LocalUtcOffset(), 8.0 / 24, 1e-9);
  EXPECT_NEAR(HttpDateToLocal("Sun, 06 Nov 1994 08:49:37 GMT"), At(1994, 11, 6, 16, 49, 37), 1e-9);
  // A numeric zone of +0800 is subtracted before the local offset is added.
  EXPECT_NEAR(HttpDateToLocal("Sun, 06 Nov 1994 08:49:37 +0800"), At(1994, 11, 6, 8, 49, 37), 1e-9);
  // 08:49:37 at -0230 is 11:19:37 GMT, and adding eight hours gives 19:19:37 local.
  EXPECT_NEAR(HttpDateToLocal("Sun, 06 Nov 1994 08:49:37 -0230"), At(1994, 11, 6, 19, 19, 37), 1e-9);
  EXPECT_EQ(HttpDateToLocal("garbage"), 0);
  // The reverse direction: 21:04:05 local minus eight hours is 13:04:05 GMT, the same result as
  // the first Format case.
  EXPECT_EQ(LocalToHttpDate(At(2009, 1, 5, 21, 4, 5)), "Mon, 05 Jan 2009 13:04:05 GMT");
}

TEST(HttpDate, Format) {
  EXPECT_EQ(FormatHttpDate(At(2009, 1, 5, 13, 4, 5)), "Mon, 05 Jan 2009 13:04:05 GMT");
  EXPECT_EQ(FormatHttpDate(At(1994, 11, 6, 8, 49, 37)), "Sun, 06 Nov 1994 08:49:37 GMT");
  // Year 6 is zero-padded to four digits, and the weekday is worked out from the date itself.
  EXPECT_EQ(FormatHttpDate(At(6, 1, 1, 8, 49, 37)), "Sun, 01 Jan 0006 08:49:37 GMT");
}
