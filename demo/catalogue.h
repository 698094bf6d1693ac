#pragma once
// The sample site's catalogue: generated, deterministic, UTF-8 titles.
#include <string>
#include <vector>

namespace demo {

struct Chapter {
  std::string title;  // UTF-8
  int pages;          // 5 to 40
};

struct Book {
  int id;
  std::string title;   // UTF-8
  std::string author;  // UTF-8
  char letter;         // 'A' to 'Z'
  std::vector<Chapter> chapters;
};

std::vector<Book> GenerateCatalogue(int count);

}  // namespace demo
