#pragma once
// Record text is GBK in memory; widgets take QString. The windows convert here,
// at the boundary, and nowhere else.
#include <QString>
#include <string>

QString FromGbk(const std::string& gbk);
std::string ToGbk(const QString& text);
