// The reading order of a book's chapters: by the numbers their names carry,
// else the order of the list. This file's narrow literals are GBK.
#include "catalogue/reading.h"

#include <gtest/gtest.h>

namespace {

using Numbers = std::vector<long long>;

TEST(ReadingOrder, NumbersInChapterNames) {
  const struct {
    const char* name;
    Numbers numbers;
  } cases[] = {
      {"第12话", {12}},
      {"第3卷", {3}},
      {"12", {12}},
      {"第3卷 第12话", {3, 12}},
      {"第12.5话", {12, 5}},
      {"第１２话", {12}},          // full-width digits
      {"第十二话", {12}},          // Chinese numerals
      {"第十话", {10}},
      {"第一百零五话", {105}},
      {"第两千话", {2000}},
      {"二〇一五年", {2015}},      // digits without a unit read in place
      {"第1十话", {1, 10}},        // a digit run and a numeral run stay apart
      {"番外篇", {}},
      {"", {}},
      {"第99999999999999999999话", {1'000'000'000'000LL}},  // capped, never overflows
      {"\x81", {}},                // a lead byte cut off
  };
  for (const auto& c : cases) EXPECT_EQ(NumbersInName(c.name), c.numbers) << c.name;
}

TEST(ReadingOrder, ByNumbersWhereTheNamesCarryThemElseTheList) {
  using Names = std::vector<std::string>;
  using Order = std::vector<int>;
  const struct {
    const char* what;
    Names names;
    Order order;
  } cases[] = {
      {"in order", {"第1话", "第2话", "第3话"}, {0, 1, 2}},
      {"newest first", {"第3话", "第2话", "第1话"}, {2, 1, 0}},
      {"by number, not by text", {"第10话", "第9话", "第2话", "第1话"}, {3, 2, 1, 0}},
      {"shuffled", {"第2话", "第10话", "第1话"}, {2, 0, 1}},
      {"volumes and chapters", {"第2卷第1话", "第1卷第2话", "第1卷第1话"}, {2, 1, 0}},
      {"a half chapter between", {"第12话", "第12.5话", "第13话"}, {0, 1, 2}},
      {"no numbers: the list", {"序章", "开始", "结局"}, {0, 1, 2}},
      {"an extra keeps its place", {"第1话", "第2话", "番外", "第3话"}, {0, 1, 2, 3}},
      {"an extra in a list newest first", {"第3话", "番外", "第2话", "第1话"}, {3, 2, 1, 0}},
      {"a prologue before the first", {"序章", "第1话", "第2话"}, {0, 1, 2}},
      {"the same number twice keeps the list", {"第1话", "第1话(下)", "第2话"}, {0, 1, 2}},
      {"empty", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadingOrder(c.names), c.order) << c.what;
}

TEST(ReadingOrder, TheChapterBesideByRecordOrByAddress) {
  TCTChaptersList book;
  book.Add("第3话", "http://h/3.html");
  book.Add("第2话", "http://h/2.html");
  book.Add("第1话", "http://h/1.html");
  auto second = book.Items(1);
  EXPECT_EQ(ChapterBeside(book, *second, 1), book.Items(0));
  EXPECT_EQ(ChapterBeside(book, *second, -1), book.Items(2));
  EXPECT_EQ(ChapterBeside(book, *book.Items(0), 1), nullptr);  // the last
  EXPECT_EQ(ChapterBeside(book, *book.Items(2), -1), nullptr);  // the first
  // A history entry of the same chapter: found by its address.
  TCTChaptersList history;
  history.Add("书 第1话", "http://h/1.html");
  EXPECT_EQ(ChapterBeside(book, *history.Items(0), 1), second);
  history.Add("书 第9话", "http://h/9.html");
  EXPECT_EQ(ChapterBeside(book, *history.Items(1), 1), nullptr);  // not in the book
}

}  // namespace
