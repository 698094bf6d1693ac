#pragma once
// The favourite books: "MyFavorites.xml" and the favourites tree. A favourite
// that the check for new chapters has seen also keeps its marks there
// ("ChaptersKnown", "ChaptersNew", "NewestChapter", after the three attributes
// of old); one never checked is written as before, so such a file comes back
// byte for byte and an older version still reads a checked one.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/records.h"
#include "userdata/chaptermarks.h"
#include "userdata/favcheck.h"
#include "userdata/treenodes.h"
#include "userdata/xmlstore.h"

// What a check found of a favourite.
struct TFavoriteNews {
  int NewCount = 0;
  std::string Newest;  // the newest new chapter's name, as the site lists it
};

class TCTFavoritesList {
 public:
  explicit TCTFavoritesList(ITreeNodes* nodes);

  // The favourites, in the order they were added; node i shows book i. Shared so
  // that the catalogue can borrow it as its current books list.
  std::shared_ptr<TCTBooksList> FBooks;

  // Adds the favourites of the file. A missing file adds nothing; a file that is
  // not one whole favourites file (or cannot be read) raises the message for the
  // user and adds nothing.
  void LoadFromXml(const std::string& file_name);
  // Writes the whole store, replacing the file atomically; raises on failure.
  void SaveToXml(const std::string& file_name);
  // The file's bytes as SaveToXml writes them.
  std::string XmlText() const;
  // Adds the favourites of rows read from a favourites file (the attributes of
  // `kAttributes`) whose address is not stored yet, with their marks; a name
  // already stored is not added again. Answers how many were added.
  int ImportRows(const std::vector<std::vector<std::string>>& rows, int* skipped = nullptr);
  static const std::vector<std::string> kAttributes;
  // Adds a favourite unless one of that name exists; the new index or -1.
  int AddFavorite(const std::string& name, const std::string& url, const std::string& author);
  void DeleteFavorite(int index);

  // What a round checks: each favourite's address once, in the store's order
  // (the first favourite of an address gives the name).
  std::vector<TFavoriteTarget> CheckTargets() const;

  // New chapters. The marks belong to a book's address: favourites of one
  // address share them.
  // Takes the chapters a check found at `url` (not empty); what is new now.
  TFavoriteNews Checked(const std::string& url, const std::vector<TChapterRef>& chapters);
  TFavoriteNews News(int index) const;
  // Whether the favourite has been checked at least once.
  bool WasChecked(int index) const;
  bool IsNewChapter(int index, const std::string& chapter_url) const;
  // The reader has seen the book (opened it, or `qvx favorites seen`): nothing
  // of it is new any more; `chapters`, when given, all count as seen. True when
  // that changed a mark.
  bool MarkSeen(int index, const std::vector<TChapterRef>& chapters = {});
  // The marks of an address, as kept (none before its first check).
  const TChapterMarks* MarksOf(const std::string& url) const;
  // Puts marks in place for an address that has none (an import).
  void AdoptMarks(const std::string& url, const TChapterMarks& marks);

 private:
  ITreeNodes* FNodes;
  StoreFileGuard guard_;
  std::map<std::string, TChapterMarks> marks_;  // by book address
};
