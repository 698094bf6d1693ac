#pragma once
// HTTP date texts: RFC 1123 out (always GMT); in, RFC 1123 with a zone name or a
// numeric offset. Spans are fractions of a day with a sign.
#include <string>

#include "common/datetime.h"

int MonthFromName(const std::string& name);
std::string FormatHttpDate(TDateTime gmt);
TDateTime LocalUtcOffset();
std::string LocalToHttpDate(TDateTime local);
std::string ZoneNameToOffset(const std::string& name);
TDateTime ZoneOffset(const std::string& text);
// The date as written (0 when the text cannot be read); raises EConvertError for
// an impossible date or time.
TDateTime ParseHttpDate(const std::string& text, std::string& zone);
TDateTime HttpDateToLocal(const std::string& text);
