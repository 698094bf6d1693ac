#pragma once
// A CBZ written with libarchive: a zip of stored entries (pictures do not shrink
// when compressed), the pages in page order, then "ComicInfo.xml". Written beside
// the final name, flushed and renamed: a reader finds the whole file or none.
#include <functional>
#include <string>
#include <vector>

namespace downloads {

struct TCbzPage {
  std::string Name;  // "0001.jpg"
  int Index = 0;     // handed to the reader of its bytes
};

// Raises platform::FileError (ENOSPC for a full disk) or Exception; no file is
// left under `target` or beside it then.
void WriteCbz(const std::string& target, const std::vector<TCbzPage>& pages, const std::string& comic_info,
              const std::function<std::string(int index)>& bytes_of);

}  // namespace downloads
