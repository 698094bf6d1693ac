#pragma once
// The reading order of a book's chapters, by the numbers in their names: what
// the viewer goes on to after a chapter's last page.
#include <string>
#include <vector>

// The numbers a chapter name carries, in the order they stand: runs of digits
// (ASCII or full-width) and of Chinese numerals ("第十二话"). "第3卷第12话" gives
// 3, 12 and "第12.5话" 12, 5, so that comparing the lists orders the chapters.
// Empty for a name without a number. `name` is GBK.
std::vector<long long> NumbersInName(const std::string& name);

// The order in which chapters named `names` (in list order) are read, as list
// indexes. A list that goes newest first (its numbered chapters mostly
// descending) is turned round; then the chapters are ordered by their numbers,
// and a chapter without a number keeps its place after the chapter before it.
// Without numbers that is the order of the list.
std::vector<int> ReadingOrder(const std::vector<std::string>& names);
