#pragma once
// The chapters read: "MyHistory.xml" and the history tree, newest first.
#include <memory>
#include <string>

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
  // The new entry's index, or -1 when an entry of that name exists.
  int AddHistory(const std::string& name, const std::string& url);
  // Removes the entry that the node at `node_index` shows.
  void DeleteHistory(int node_index);
  // The entry that the node at `node_index` shows.
  int EntryOfNode(int node_index) { return FChapters->Count() - node_index - 1; }

 private:
  void RebuildNodes();  // one node per entry, newest first
  ITreeNodes* FNodes;
  StoreFileGuard guard_;
};
