#include "platform/codepage.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(CodePage, CoreLiteralsHoldGbkBytes) {
  // "连接服务器失败" compiled into the core is GBK, as the log and the patterns need.
  EXPECT_EQ(std::string("连接服务器失败"), "\xC1\xAC\xBD\xD3\xB7\xFE\xCE\xF1\xC6\xF7\xCA\xA7\xB0\xDC");
}

TEST(CodePage, Utf8ToGbk) {
  struct Case {
    const char* what;
    std::string utf8;
    std::string gbk;
  } cases[] = {
      {"ascii unchanged", "abc <a href='x'>", "abc <a href='x'>"},
      {"chinese", "\xE6\xBC\xAB\xE7\x94\xBB", "\xC2\xFE\xBB\xAD"},  // 漫画
      {"empty", "", ""},
      {"stray 0xC3 at the end empties all", "\xE6\xBC\xAB\xE7\x94\xBB\xC3", ""},
      {"overlong form", "a\xC0\xAF", ""},
      {"encoded surrogate", "\xED\xA0\x80", ""},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", ""},
      {"not in GBK becomes ?", "a\xF0\x9F\x98\x80z", "a?z"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToGbk(c.utf8), c.gbk) << c.what;
}

TEST(CodePage, GbkToUtf8ReplacesBrokenBytes) {
  EXPECT_EQ(GbkToUtf8("\xC2\xFE\xBB\xAD"), "\xE6\xBC\xAB\xE7\x94\xBB");
  EXPECT_EQ(GbkToUtf8("a\xC2"), "a\xEF\xBF\xBD");  // lead byte cut off at the end
  EXPECT_EQ(GbkToUtf8(std::string(1, '\xFF') + "b"), "\xEF\xBF\xBD" "b");
}

TEST(CodePage, Big5Characters) {
  EXPECT_EQ(Big5CharToGbk('\xA4', '\xA4'), "\xD6\xD0");  // 中
  EXPECT_EQ(Big5CharToGbk('\xFF', '\xFF'), "?");
}

TEST(CodePage, SingleCharactersToGbk) {
  struct Case {
    char32_t character;
    bool ok;
    std::string gbk;
  } cases[] = {
      {U'A', true, "A"},
      {U'\t', true, "\t"},
      {0x4E2D, true, "\xD6\xD0"},   // 中
      {0x00B7, true, "\xA1\xA4"},   // the middle dot
      {0x1F600, false, ""},         // an emoji: no GBK form
      {0xD800, false, ""},          // a surrogate is no character
      {0x110000, false, ""},        // beyond Unicode
  };
  for (const Case& c : cases) {
    std::string gbk = "untouched";
    EXPECT_EQ(CharToGbk(c.character, gbk), c.ok) << std::hex << static_cast<uint32_t>(c.character);
    EXPECT_EQ(gbk, c.ok ? c.gbk : "untouched") << std::hex << static_cast<uint32_t>(c.character);
  }
}
