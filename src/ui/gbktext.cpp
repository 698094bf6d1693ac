/*
 * Converts between GBK byte strings and QString by way of UTF-8.
 */
#include "ui/gbktext.h"

#include "platform/codepage.h"

QString FromGbk(const std::string& gbk) { return QString::fromStdString(platform::GbkToUtf8(gbk)); }

std::string ToGbk(const QString& text) { return platform::Utf8ToGbk(text.toStdString()); }
