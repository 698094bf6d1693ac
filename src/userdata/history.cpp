#include "userdata/history.h"

#include <unordered_set>

#include "common/helpers.h"
#include "common/log.h"

TCTHistory::TCTHistory(ITreeNodes* nodes) : FChapters(std::make_shared<TCTChaptersList>()), FNodes(nodes) {}

void TCTHistory::LoadFromXml(const std::string& file_name) {
  const auto rows = guard_.Load("浏览记录", file_name, "History", {"ChaptersName", "ChaptersUrl"});
  // AddHistory's duplicate rule through a set, and one rebuild of the tree at the
  // end (it then shows every entry newest first, as after adding one by one).
  std::unordered_set<std::string> stored;
  for (int i = 0; i < FChapters->Count(); ++i) stored.insert(FChapters->Items(i)->ChaptersName());
  for (const auto& r : rows) {
    if (stored.count(TrimText(r[0]))) continue;
    int i = FChapters->Add(r[0], r[1]);
    stored.insert(FChapters->Items(i)->ChaptersName());
  }
  RebuildNodes();
}

void TCTHistory::RebuildNodes() {
  if (!FNodes) return;
  FNodes->BeginUpdate();
  FNodes->Clear();
  for (int k = FChapters->Count() - 1; k >= 0; --k) FNodes->Append(FChapters->Items(k)->ChaptersName(), 1);
  FNodes->EndUpdate();
}

void TCTHistory::SaveToXml(const std::string& file_name) {
  std::vector<XmlRecord> records;
  for (int i = 0; i < FChapters->Count(); ++i) {
    auto c = FChapters->Items(i);
    records.push_back({{{"ChaptersName", c->ChaptersName()}, {"ChaptersUrl", c->ChaptersUrl()}}});
  }
  guard_.Save(file_name, BuildStoreXml("History", "CTChaptersList", records));
}

int TCTHistory::AddHistory(const std::string& name, const std::string& url) {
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

void TCTHistory::DeleteHistory(int node_index) {
  try {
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
