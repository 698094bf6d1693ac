/*
 * Converts between TDateTime values and HTTP date texts. Outgoing local times are shifted to GMT
 * by LocalUtcOffset and printed in RFC 1123 form. Incoming texts are split into six items, and the
 * trailing zone becomes a signed day fraction via kZones or a numeric offset. HttpDateToLocal then
 * removes that offset and adds the machine's own.
 */
#include "http/httpdate.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "common/helpers.h"

namespace {

const char* const kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct TimeZoneOffset {
  const char* name;
  const char* offset;
};

// Searched from the top: the first equal name wins (CDT, CST, EDT, EST and WST
// occur more than once).
const TimeZoneOffset kZones[] = {
    {"A", "+0100"},     {"ACDT", "+1030"}, {"ACST", "+0930"}, {"ADT", "-0300"},  {"AEDT", "+1100"},
    {"AEST", "+1000"},  {"AKDT", "-0800"}, {"AKST", "-0900"}, {"AST", "-0400"},  {"AWDT", "+0900"},
    {"AWST", "+0800"},  {"B", "+0200"},    {"BST", "+0100"},  {"C", "+0300"},    {"CDT", "+1030"},
    {"CDT", "-0500"},   {"CEDT", "+0200"}, {"CEST", "+0200"}, {"CET", "+0100"},  {"CST", "+1030"},
    {"CST", "+0930"},   {"CST", "-0600"},  {"CXT", "+0700"},  {"D", "+0400"},    {"E", "+0500"},
    {"EDT", "+1100"},   {"EDT", "-0400"},  {"EEDT", "+0300"}, {"EEST", "+0300"}, {"EET", "+0200"},
    {"EST", "+1100"},   {"EST", "+1000"},  {"EST", "-0500"},  {"F", "+0600"},    {"G", "+0700"},
    {"GMT", "+0000"},   {"H", "+0800"},    {"HAA", "-0300"},  {"HAC", "-0500"},  {"HADT", "-0900"},
    {"HAE", "-0400"},   {"HAP", "-0700"},  {"HAR", "-0600"},  {"HAST", "-1000"}, {"HAT", "-0230"},
    {"HAY", "-0800"},   {"HNA", "-0400"},  {"HNC", "-0600"},  {"HNE", "-0500"},  {"HNP", "-0800"},
    {"HNR", "-0700"},   {"HNT", "-0330"},  {"HNY", "-0900"},  {"I", "+0900"},    {"IST", "+0100"},
    {"K", "+1000"},     {"L", "+1100"},    {"M", "+1200"},    {"MDT", "-0600"},  {"MEHSZ", "+0300"},
    {"MESZ", "+0200"},  {"MEZ", "+0100"},  {"MSD", "+0400"},  {"MSK", "+0300"},  {"MST", "-0700"},
    {"N", "-0100"},     {"NDT", "-0230"},  {"NFT", "+1130"},  {"NST", "-0330"},  {"O", "-0200"},
    {"P", "-0300"},     {"PDT", "-0700"},  {"PST", "-0800"},  {"Q", "-0400"},    {"R", "-0500"},
    {"S", "-0600"},     {"T", "-0700"},    {"U", "-0800"},    {"UTC", "+0000"},  {"V", "-0900"},
    {"W", "-1000"},     {"WDT", "+0900"},  {"WEDT", "+0100"}, {"WEST", "+0100"}, {"WET", "+0000"},
    {"WST", "+0900"},   {"WST", "+0800"},  {"X", "-1100"},    {"Y", "-1200"},    {"Z", "+0000"},
};
static_assert(sizeof kZones / sizeof kZones[0] == 90);

}  // namespace

// A name matching no month reads as month 1.
int MonthFromName(const std::string& name) {
  std::string lower = LowerAscii(name);
  for (int i = 0; i < 12; ++i)
    if (lower == LowerAscii(kMonthNames[i])) return i + 1;
  return 1;
}

std::string FormatHttpDate(TDateTime gmt) {
  DateTimeParts p = DecodeDateTime(gmt);
  char buf[64];
  // %.2d pads the day to two digits, so 7 prints as 07; months are 1-based, hence month - 1.
  std::snprintf(buf, sizeof buf, "%s, %.2d %s %.4d %02d:%02d:%02d GMT", kDayNames[p.day_of_week], p.day,
                kMonthNames[p.month - 1], p.year, p.hour, p.minute, p.second);
  return buf;
}

// tm_gmtoff is seconds east of GMT, so at GMT+8 it is 28800, bias is -480 and the span is +8
// hours; when localtime_r fails the offset is 0.
TDateTime LocalUtcOffset() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  if (!localtime_r(&now, &t)) return 0;
  long bias = -t.tm_gmtoff / 60;  // minutes, GMT minus local
  long a = bias < 0 ? -bias : bias;
  TDateTime span = EncodeTime(static_cast<int>(a / 60 % 24), static_cast<int>(a % 60), 0);
  return bias > 0 ? -span : span;
}

// Subtracting the offset turns a local time into GMT before it is printed.
std::string LocalToHttpDate(TDateTime local) { return FormatHttpDate(local - LocalUtcOffset()); }

// An unknown name gives -0000, which ZoneOffset reads as no shift.
std::string ZoneNameToOffset(const std::string& name) {
  for (const TimeZoneOffset& z : kZones)
    if (name == z.name) return z.offset;
  return "-0000";
}

// Takes a zone name or a sign followed by four digits: "+0530" becomes 5 h 30 min as a day
// fraction, "-0800" minus 8 h; anything unreadable or out of range counts as no offset.
TDateTime ZoneOffset(const std::string& text) {
  std::string t = TrimText(text);
  if (t.empty()) return 0;
  if (t[0] != '-' && t[0] != '+') t = ZoneNameToOffset(t);
  if (t.size() != 5 || (t[0] != '-' && t[0] != '+')) return 0;
  int hours, minutes;
  if (!TryStrToInt(t.substr(1, 2), hours) || !TryStrToInt(t.substr(3, 2), minutes)) return 0;
  if (hours < 0 || hours >= 24 || minutes < 0 || minutes >= 60) return 0;
  TDateTime span = EncodeTime(hours, minutes, 0);
  return t[0] == '-' ? -span : span;
}

TDateTime ParseHttpDate(const std::string& text, std::string& zone) {
  zone.clear();
  std::vector<std::string> items;
  SplitText(text, " ", items);
  // Expects day name (unread), day, month name, year, hh:mm:ss and zone; a non-numeric day or year
  // reads as 1, a non-numeric time part as 0.
  if (items.size() != 6) return 0;
  int day = StrToIntDef(items[1], 1);
  int month = MonthFromName(items[2]);
  int year = StrToIntDef(items[3], 1);
  // Uppercased so that it matches the kZones names.
  zone = UpperAscii(items[5]);
  std::vector<std::string> hms;
  SplitText(items[4], ":", hms);
  if (hms.size() != 3) return 0;
  return EncodeDateTime(year, month, day, StrToIntDef(hms[0], 0), StrToIntDef(hms[1], 0), StrToIntDef(hms[2], 0));
}

TDateTime HttpDateToLocal(const std::string& text) {
  std::string zone;
  TDateTime d = ParseHttpDate(text, zone);
  // 0 is ParseHttpDate's failure value, so a failed parse stays 0 rather than being shifted.
  if (d == 0) return 0;
  // 08:00 -0800 becomes 16:00 GMT, which is 00:00 of the next day at GMT+8.
  return d - ZoneOffset(zone) + LocalUtcOffset();
}
