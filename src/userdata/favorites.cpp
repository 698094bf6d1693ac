/*
 * Keeps the favourites: books in FBooks, mirrored as rows in the optional tree nodes, and chapter
 * marks in marks_, keyed by book address. Loading and import read rows of the six attributes in
 * kAttributes order, skip duplicates and adopt valid marks; XmlText writes the rows back and
 * leaves out the mark attributes a book lacks. Check results arrive through Checked. The viewer's
 * queries (News, IsNewChapter, MarkSeen) go from a list index to the book's address and then to
 * its marks, so books sharing an address share one set of marks.
 */
#include "userdata/favorites.h"

#include <unordered_set>

#include "common/helpers.h"
#include "common/log.h"

// This order fixes the row indexes used below: 0 name, 1 author, 2 address, and 3 to 5 the marks.
const std::vector<std::string> TCTFavoritesList::kAttributes = {"BookName",      "BookAuthor",  "BookUrl",
                                                                 "ChaptersKnown", "ChaptersNew", "NewestChapter"};

TCTFavoritesList::TCTFavoritesList(ITreeNodes* nodes) : FBooks(std::make_shared<TCTBooksList>()), FNodes(nodes) {}

void TCTFavoritesList::LoadFromXml(const std::string& file_name) {
  const auto rows = guard_.Load("收藏", file_name, "Favorites", kAttributes);
  // The same rule as AddFavorite (a trimmed name equal to a stored one is a
  // duplicate), checked through a set so that a large file loads in linear time.
  std::unordered_set<std::string> stored;
  // Filled first with the books already present, so loading into a list that is not empty adds
  // only names not yet there.
  for (int i = 0; i < FBooks->Count(); ++i) stored.insert(FBooks->Items(i)->BookName());
  // Tree changes are batched for the whole load.
  if (FNodes) FNodes->BeginUpdate();
  for (const auto& r : rows) {
    if (stored.count(TrimText(r[0]))) continue;
    int i = FBooks->Add(r[0], r[2]);
    auto b = FBooks->Items(i);
    b->BookAuthor = r[1];
    stored.insert(b->BookName());
    // The first marks for an address win, so a later row with the same address keeps the ones
    // already held. Invalid marks leave the book unchecked.
    if (!marks_.count(b->BookUrl()))
      if (auto marks = TChapterMarks::FromAttributes(r[3], r[4], r[5])) marks_.emplace(b->BookUrl(), std::move(*marks));
    if (FNodes) FNodes->Append(b->BookName(), 0);
  }
  if (FNodes) FNodes->EndUpdate();
}

int TCTFavoritesList::ImportRows(const std::vector<std::vector<std::string>>& rows, int* skipped) {
  std::unordered_set<std::string> addresses;
  for (int i = 0; i < FBooks->Count(); ++i) addresses.insert(FBooks->Items(i)->BookUrl());
  int added = 0;
  for (const auto& r : rows) {
    // Short rows and addresses already present, in the list or earlier in this import, are passed
    // over without counting. Only rows that AddFavorite refuses are counted in *skipped.
    if (r.size() < kAttributes.size() || addresses.count(r[2])) continue;
    if (AddFavorite(r[0], r[2], r[1]) < 0) {
      if (skipped) ++*skipped;
      continue;
    }
    ++added;
    addresses.insert(r[2]);
    // AdoptMarks uses emplace, so marks already held for the address stay as they are.
    if (auto marks = TChapterMarks::FromAttributes(r[3], r[4], r[5])) AdoptMarks(r[2], *marks);
  }
  return added;
}

std::string TCTFavoritesList::XmlText() const {
  std::vector<XmlRecord> records;
  for (int i = 0; i < FBooks->Count(); ++i) {
    auto b = FBooks->Items(i);
    XmlRecord r{{{"BookName", b->BookName()}, {"BookAuthor", b->BookAuthor}, {"BookUrl", b->BookUrl()}}};
    if (const TChapterMarks* m = MarksOf(b->BookUrl())) {
      r.attributes.emplace_back("ChaptersKnown", m->KnownText());
      // The new keys and the newest name are written only when some chapters are new. This matches
      // FromAttributes, which keeps the name only alongside new keys.
      if (m->NewCount() > 0) {
        r.attributes.emplace_back("ChaptersNew", m->NewText());
        r.attributes.emplace_back("NewestChapter", m->Newest());
      }
    }
    records.push_back(std::move(r));
  }
  return BuildStoreXml("Favorites", "CTBookList", records);
}

void TCTFavoritesList::SaveToXml(const std::string& file_name) { guard_.Save(file_name, XmlText()); }

// Books with an empty address are left out, and each address appears once, so a book listed twice
// is checked once.
std::vector<TFavoriteTarget> TCTFavoritesList::CheckTargets() const {
  std::vector<TFavoriteTarget> targets;
  std::unordered_set<std::string> addresses;
  for (int i = 0; i < FBooks->Count(); ++i) {
    auto b = FBooks->Items(i);
    if (b && !b->BookUrl().empty() && addresses.insert(b->BookUrl()).second) targets.push_back({b->BookName(), b->BookUrl()});
  }
  return targets;
}

// The first result for an address only records its list; later results find new chapters. Returns
// the count and newest name after the update.
TFavoriteNews TCTFavoritesList::Checked(const std::string& url, const std::vector<TChapterRef>& chapters) {
  auto it = marks_.find(url);
  if (it == marks_.end())
    it = marks_.emplace(url, TChapterMarks::First(chapters)).first;
  else
    it->second.Update(chapters);
  return {it->second.NewCount(), it->second.Newest()};
}

const TChapterMarks* TCTFavoritesList::MarksOf(const std::string& url) const {
  auto it = marks_.find(url);
  return it == marks_.end() ? nullptr : &it->second;
}

void TCTFavoritesList::AdoptMarks(const std::string& url, const TChapterMarks& marks) { marks_.emplace(url, marks); }

// Gives empty news when the index has no book or the book has never been checked.
TFavoriteNews TCTFavoritesList::News(int index) const {
  auto b = FBooks->Items(index);
  const TChapterMarks* m = b ? MarksOf(b->BookUrl()) : nullptr;
  return m ? TFavoriteNews{m->NewCount(), m->Newest()} : TFavoriteNews{};
}

bool TCTFavoritesList::WasChecked(int index) const {
  auto b = FBooks->Items(index);
  return b && MarksOf(b->BookUrl());
}

bool TCTFavoritesList::IsNewChapter(int index, const std::string& chapter_url) const {
  auto b = FBooks->Items(index);
  const TChapterMarks* m = b ? MarksOf(b->BookUrl()) : nullptr;
  return m && m->IsNew(chapter_url);
}

// Compares the text form of the known and new keys before and after Seen, and returns true only
// when either changed. Returns false for an index with no book or a book never checked.
bool TCTFavoritesList::MarkSeen(int index, const std::vector<TChapterRef>& chapters) {
  auto b = FBooks->Items(index);
  if (!b) return false;
  auto it = marks_.find(b->BookUrl());
  if (it == marks_.end()) return false;
  const std::string before = it->second.KnownText() + "/" + it->second.NewText();
  it->second.Seen(chapters);
  return it->second.KnownText() + "/" + it->second.NewText() != before;
}

// Only the name is checked for duplicates, through IndexOfName. The result is also -1 when adding
// throws, and the error is logged.
int TCTFavoritesList::AddFavorite(const std::string& name, const std::string& url, const std::string& author) {
  if (FBooks->IndexOfName(name) >= 0) return -1;
  try {
    int i = FBooks->Add(name, url);
    FBooks->Items(i)->BookAuthor = author;
    if (FNodes) {
      FNodes->BeginUpdate();
      FNodes->Append(FBooks->Items(i)->BookName(), 0);
      FNodes->EndUpdate();
    }
    return i;
  } catch (const std::exception& e) {
    WriteLog("添加收藏画册" + name + "错误,错误信息:" + e.what());
    return -1;
  }
}

// The tree row is removed at the same index, which requires the list and the tree to stay in step.
// Errors are logged and not passed on.
void TCTFavoritesList::DeleteFavorite(int index) {
  try {
    FBooks->Delete(index);
    if (FNodes) {
      FNodes->BeginUpdate();
      FNodes->RemoveAt(index);
      FNodes->EndUpdate();
    }
  } catch (const std::exception& e) {
    WriteLog("删除收藏画册" + std::to_string(index) + "错误,错误信息:" + e.what());
  }
}
