/*
 * Keeps the reading history as an oldest-first chapters list, mirrored by a tree that shows it
 * newest first. Entries come from the history file (LoadFromXml), from another file's rows
 * (ImportRows), or from a chapter opened (Record, which falls back on AddHistory). After adding,
 * each of these rebuilds the whole tree from the list instead of inserting one node. XmlText
 * writes the optional book and page attributes only when they hold something, and SaveToXml hands
 * that text to the store guard. Node k and entry Count - 1 - k must stay paired, and DeleteHistory
 * keeps them paired by removing from both.
 */
#include "userdata/history.h"

#include <unordered_set>

#include "common/helpers.h"
#include "common/log.h"

// The order fixes the columns of every row: r[0] name, r[1] chapter address, r[2] book name, r[3]
// book address, r[4] page.
const std::vector<std::string> TCTHistory::kAttributes = {"ChaptersName", "ChaptersUrl", "BookName", "BookUrl",
                                                           "LastPage"};

TCTHistory::TCTHistory(ITreeNodes* nodes) : FChapters(std::make_shared<TCTChaptersList>()), FNodes(nodes) {}

namespace {

// The furthest page an entry may name; a value beyond it, or not a number, is page 1.
constexpr int kMaxLastPage = 1000000;

// Only plain digits pass, so "-3", "+2" or " 7" give 1 before TryStrToInt runs. For example "12"
// gives 12, while "0", "" and "2000000" each give 1.
int PageOf(const std::string& text) {
  int page = 0;
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || !TryStrToInt(text, page) ||
      page < 1 || page > kMaxLastPage)
    return 1;
  return page;
}

}  // namespace

void TCTHistory::LoadFromXml(const std::string& file_name) {
  const auto rows = guard_.Load("浏览记录", file_name, "History", kAttributes);
  // AddHistory's duplicate rule through a set, and one rebuild of the tree at the
  // end (it then shows every entry newest first, as after adding one by one).
  std::unordered_set<std::string> stored;
  // The set starts with the names already kept, so loading the same file twice adds nothing the
  // second time.
  for (int i = 0; i < FChapters->Count(); ++i) stored.insert(FChapters->Items(i)->ChaptersName());
  for (const auto& r : rows) {
    if (stored.count(TrimText(r[0]))) continue;
    int i = FChapters->Add(r[0], r[1]);
    auto entry = FChapters->Items(i);
    entry->BookName = r[2];
    entry->BookUrl = r[3];
    entry->LastPage = PageOf(r[4]);
    // The added name joins the set, so a later row of the same name in the same file is passed
    // over and the first one wins.
    stored.insert(entry->ChaptersName());
  }
  RebuildNodes();
}

void TCTHistory::RebuildNodes() {
  if (!FNodes) return;
  FNodes->BeginUpdate();
  FNodes->Clear();
  // Walks from the last entry down, so node 0 is the newest. With 3 entries, node 0 shows entry 2
  // and node 2 shows entry 0.
  for (int k = FChapters->Count() - 1; k >= 0; --k) FNodes->Append(FChapters->Items(k)->ChaptersName(), 1);
  FNodes->EndUpdate();
}

int TCTHistory::ImportRows(const std::vector<std::vector<std::string>>& rows, int* skipped) {
  std::unordered_set<std::string> addresses;
  // A row whose address is already kept is passed over without counting. A row with a new address
  // but a kept name is counted in `*skipped`. Rows shorter than `kAttributes` are passed over
  // without counting.
  for (int i = 0; i < FChapters->Count(); ++i) addresses.insert(FChapters->Items(i)->ChaptersUrl());
  int added = 0;
  for (const auto& r : rows) {
    if (r.size() < kAttributes.size() || addresses.count(r[1])) continue;
    if (FChapters->IndexOfName(r[0]) >= 0) {
      if (skipped) ++*skipped;
      continue;
    }
    const int i = FChapters->Add(r[0], r[1]);
    auto entry = FChapters->Items(i);
    entry->BookName = r[2];
    entry->BookUrl = r[3];
    entry->LastPage = PageOf(r[4]);
    // The new address joins the set, so a later row of that address in the same batch is passed
    // over.
    addresses.insert(r[1]);
    ++added;
  }
  // The tree is left untouched when nothing was added.
  if (added) RebuildNodes();
  return added;
}

void TCTHistory::SaveToXml(const std::string& file_name) { guard_.Save(file_name, XmlText()); }

std::string TCTHistory::XmlText() const {
  std::vector<XmlRecord> records;
  for (int i = 0; i < FChapters->Count(); ++i) {
    auto c = FChapters->Items(i);
    XmlRecord r{{{"ChaptersName", c->ChaptersName()}, {"ChaptersUrl", c->ChaptersUrl()}}};
    // Book name, book address and a page above 1 are written only when set. A page of 1, which
    // PageOf gives by default, is left out and reads back as 1.
    if (!c->BookName.empty()) r.attributes.emplace_back("BookName", c->BookName);
    if (!c->BookUrl.empty()) r.attributes.emplace_back("BookUrl", c->BookUrl);
    if (c->LastPage > 1) r.attributes.emplace_back("LastPage", std::to_string(c->LastPage));
    records.push_back(std::move(r));
  }
  return BuildStoreXml("History", "CTChaptersList", records);
}

int TCTHistory::AddHistory(const std::string& name, const std::string& url) {
  // A kept name answers -1 without touching the list or the tree. If Add succeeds but the rebuild
  // throws, the log gets the message and `i` still holds the new index.
  if (FChapters->IndexOfName(name) >= 0) return -1;
  int i = -1;
  try {
    i = FChapters->Add(name, url);
    RebuildNodes();
  } catch (const std::exception& e) {
    WriteLog("添加收藏画册" + name + "错误,错误信息:" + e.what());
  }
  return i;
}

std::string TCTHistory::EntryName(const std::string& book_name, const std::string& chapter_name) {
  const std::string book = TrimText(book_name);
  // Only the book is trimmed when it is empty. For example (" 书 ", " 第1话 ") gives "书 第1话", and
  // ("", " 第1话 ") gives " 第1话 " unchanged.
  return book.empty() ? chapter_name : book + " " + TrimText(chapter_name);
}

int TCTHistory::Record(const std::string& book_name, const std::string& chapter_name, const std::string& chapter_url,
                       const std::string& book_url) {
  int i = -1;
  // The address is searched first, so a chapter reached again under another name reuses its entry.
  // An empty address skips the search, so it never matches entries whose address is empty.
  if (!chapter_url.empty())
    for (int k = 0, n = FChapters->Count(); k < n && i < 0; ++k)
      if (auto e = FChapters->Items(k); e && e->ChaptersUrl() == chapter_url) i = k;
  const std::string name = EntryName(book_name, chapter_name);
  if (i < 0) i = FChapters->IndexOfName(name);
  if (i < 0) i = AddHistory(name, chapter_url);
  // The book is learned only once: an entry that already has a book address keeps its book name
  // and address.
  if (auto e = FChapters->Items(i); e && e->BookUrl.empty() && !book_url.empty()) {
    e->BookName = TrimText(book_name);
    e->BookUrl = book_url;
  }
  return i;
}

void TCTHistory::DeleteHistory(int node_index) {
  try {
    // Converts the node index as EntryOfNode does. The node is removed only after the entry, so a
    // Delete that throws leaves the node in place.
    FChapters->Delete(FChapters->Count() - 1 - node_index);
    if (FNodes) {
      FNodes->BeginUpdate();
      FNodes->RemoveAt(node_index);
      FNodes->EndUpdate();
    }
  } catch (const std::exception& e) {
    WriteLog("删除收藏画册" + std::to_string(node_index) + "错误,错误信息:" + e.what());
  }
}
