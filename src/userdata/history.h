#pragma once
// The chapters read: "MyHistory.xml" and the history tree, newest first. Each
// entry may also keep, as attributes after its name and address, the book it was
// read in ("BookName", "BookUrl") and the page to go on at ("LastPage", from 1);
// an entry without them is written as before, so a file of an older version
// comes back byte for byte.
#include <memory>
#include <string>
#include <vector>

#include "catalogue/records.h"
#include "userdata/treenodes.h"
#include "userdata/xmlstore.h"

class TCTHistory {
 public:
  explicit TCTHistory(ITreeNodes* nodes);

  // The entries, oldest first; node k shows entry Count - 1 - k.
  std::shared_ptr<TCTChaptersList> FChapters;

  // As the favourites' LoadFromXml, for a history file.
  void LoadFromXml(const std::string& file_name);
  void SaveToXml(const std::string& file_name);
  // The file's bytes as SaveToXml writes them.
  std::string XmlText() const;
  // Adds the entries of rows read from a history file (the attributes of
  // `kAttributes`) whose address is not kept yet; an entry whose name is kept
  // is not added again. Answers how many were added.
  int ImportRows(const std::vector<std::vector<std::string>>& rows, int* skipped = nullptr);
  static const std::vector<std::string> kAttributes;
  // The new entry's index, or -1 when an entry of that name exists.
  int AddHistory(const std::string& name, const std::string& url);
  // The entry of a chapter read in a book (whose name and address are empty
  // when unknown): the entry of its address, else the one of its name, else a
  // new one named "<书名> <话名>", so that chapters of different books never
  // meet. An entry found keeps its name and learns its book. Answers the
  // entry's index, -1 when it could not be added.
  int Record(const std::string& book_name, const std::string& chapter_name, const std::string& chapter_url,
             const std::string& book_url);
  // "<书名> <话名>"; the chapter's name alone without a book.
  static std::string EntryName(const std::string& book_name, const std::string& chapter_name);
  // Removes the entry that the node at `node_index` shows.
  void DeleteHistory(int node_index);
  // The entry that the node at `node_index` shows.
  int EntryOfNode(int node_index) { return FChapters->Count() - node_index - 1; }

 private:
  void RebuildNodes();  // one node per entry, newest first
  ITreeNodes* FNodes;
  StoreFileGuard guard_;
};
