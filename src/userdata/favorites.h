#pragma once
// The favourite books: "MyFavorites.xml" and the favourites tree.
#include <memory>
#include <string>

#include "catalogue/records.h"
#include "userdata/treenodes.h"
#include "userdata/xmlstore.h"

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
  // Adds a favourite unless one of that name exists; the new index or -1.
  int AddFavorite(const std::string& name, const std::string& url, const std::string& author);
  void DeleteFavorite(int index);

 private:
  ITreeNodes* FNodes;
  StoreFileGuard guard_;
};
