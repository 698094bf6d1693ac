// The favourites and history loaders on arbitrary file bytes; what loads must
// save and load again to the very same values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_file.h"
#include "userdata/backup.h"
#include "userdata/favorites.h"
#include "userdata/history.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file = FuzzFile("store.xml", data, size), again = FuzzFolder() + "again.xml";
  TCTFavoritesList favorites(nullptr);
  try {
    favorites.LoadFromXml(file);
    favorites.SaveToXml(again);
    TCTFavoritesList back(nullptr);
    back.LoadFromXml(again);
    if (back.FBooks->Count() != favorites.FBooks->Count()) abort();
    for (int i = 0; i < back.FBooks->Count(); ++i) {
      auto a = favorites.FBooks->Items(i), b = back.FBooks->Items(i);
      if (a->BookName() != b->BookName() || a->BookUrl() != b->BookUrl() || a->BookAuthor != b->BookAuthor) abort();
      // The new-chapter marks come back as they were.
      if (favorites.News(i).NewCount != back.News(i).NewCount || favorites.News(i).Newest != back.News(i).Newest ||
          favorites.WasChecked(i) != back.WasChecked(i))
        abort();
    }
  } catch (const Exception&) {
  }
  TCTHistory history(nullptr);
  try {
    history.LoadFromXml(file);
    history.SaveToXml(again);
    TCTHistory back(nullptr);
    back.LoadFromXml(again);
    if (back.FChapters->Count() != history.FChapters->Count()) abort();
    for (int i = 0; i < back.FChapters->Count(); ++i) {
      auto a = history.FChapters->Items(i), b = back.FChapters->Items(i);
      if (a->ChaptersName() != b->ChaptersName() || a->ChaptersUrl() != b->ChaptersUrl()) abort();
    }
  } catch (const Exception&) {
  }
  // The bytes as a backup: what one import adds, its export brings back whole.
  try {
    TCTFavoritesList f(nullptr), f2(nullptr);
    TCTHistory h(nullptr), h2(nullptr);
    ImportStores(file, f, h);
    ExportStores(again, f, h);
    ImportStores(again, f2, h2);
    if (f2.FBooks->Count() != f.FBooks->Count() || h2.FChapters->Count() != h.FChapters->Count()) abort();
  } catch (const Exception&) {
  }
  return 0;
}
