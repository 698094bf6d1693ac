#include "userdata/favorites.h"

#include <unordered_set>

#include "common/helpers.h"
#include "common/log.h"

TCTFavoritesList::TCTFavoritesList(ITreeNodes* nodes) : FBooks(std::make_shared<TCTBooksList>()), FNodes(nodes) {}

void TCTFavoritesList::LoadFromXml(const std::string& file_name) {
  const auto rows = guard_.Load("收藏", file_name, "Favorites", {"BookName", "BookAuthor", "BookUrl"});
  // The same rule as AddFavorite (a trimmed name equal to a stored one is a
  // duplicate), checked through a set so that a large file loads in linear time.
  std::unordered_set<std::string> stored;
  for (int i = 0; i < FBooks->Count(); ++i) stored.insert(FBooks->Items(i)->BookName());
  if (FNodes) FNodes->BeginUpdate();
  for (const auto& r : rows) {
    if (stored.count(TrimText(r[0]))) continue;
    int i = FBooks->Add(r[0], r[2]);
    auto b = FBooks->Items(i);
    b->BookAuthor = r[1];
    stored.insert(b->BookName());
    if (FNodes) FNodes->Append(b->BookName(), 0);
  }
  if (FNodes) FNodes->EndUpdate();
}

void TCTFavoritesList::SaveToXml(const std::string& file_name) {
  std::vector<XmlRecord> records;
  for (int i = 0; i < FBooks->Count(); ++i) {
    auto b = FBooks->Items(i);
    records.push_back({{{"BookName", b->BookName()}, {"BookAuthor", b->BookAuthor}, {"BookUrl", b->BookUrl()}}});
  }
  guard_.Save(file_name, BuildStoreXml("Favorites", "CTBookList", records));
}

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
