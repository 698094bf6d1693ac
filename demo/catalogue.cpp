/*
 * Builds the sample site's book list from each book's index alone, using modular arithmetic over
 * fixed name tables. Two calls with the same count yield the same titles, authors, letters and
 * chapter lengths.
 */
#include "catalogue.h"

namespace demo {
namespace {

const char* const kFirst[] = {"龙之", "星空", "少年", "漫画", "风云", "海贼", "火影", "银魂", "东方", "天空",
                              "魔法", "樱花", "剑客", "侦探", "机甲", "冒险"};
const char* const kSecond[] = {"传说", "物语", "日记", "学园", "之旅", "战记", "奇谈", "少女", "英雄", "王国"};
const char* const kAuthors[] = {"鸟山明", "尾田荣一郎", "岸本齐史", "高桥留美子", "青山刚昌", "井上雄彦", "富坚义博"};

}  // namespace

std::vector<Book> GenerateCatalogue(int count) {
  std::vector<Book> books;
  books.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    Book b;
    b.id = i + 1;
    // For i = 17 the title is kFirst[1] + kSecond[1] + " 18"; the id suffix keeps titles distinct
    // even when both table picks repeat.
    b.title = std::string(kFirst[i % 16]) + kSecond[(i / 16) % 10] + " " + std::to_string(b.id);
    b.author = kAuthors[i % 7];
    // A third of the books under C, so that letter spans several index pages.
    b.letter = i % 3 == 0 ? 'C' : static_cast<char>('A' + i % 26);
    int chapters = 3 + i % 6;
    for (int c = 0; c < chapters; ++c)
      b.chapters.push_back({"第" + std::to_string(c + 1) + "话", 5 + (i * 7 + c * 13) % 36});
    books.push_back(std::move(b));
  }
  return books;
}

}  // namespace demo
