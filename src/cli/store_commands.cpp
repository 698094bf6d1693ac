// qvx favorites and qvx history: the same stores as the window, saved as it does.
#include <cstdlib>
#include <ostream>

#include "cli/catalogue_commands.h"
#include "common/exception.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "update/updatecheck.h"
#include "update/zobupdate.h"
#include "userdata/favorites.h"
#include "userdata/history.h"

namespace cli {
namespace {

bool ParseIndex(const std::string& text, int& out) {
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != 0 || v < 0 || v > 1000000) return false;
  out = static_cast<int>(v);
  return true;
}

// Quillvex holds the stores in memory and saves them whole: a change written
// beside a running copy would be lost at its next save.
void RefuseWhileQuillvexRuns(const char* store) {
  if (platform::WaitUntilEnded(platform::InProgramFolder("Quillvex"), 0)) return;
  throw Exception(std::string("Quillvex正在这个文件夹中运行：请在它的窗口中修改") + store +
                  "（它保存时会覆盖这里的修改）");
}

}  // namespace

int CmdFavorites(Context& c, const std::vector<std::string>& args) {
  const std::string file = platform::InProgramFolder("MyFavorites.xml");
  TCTFavoritesList store(nullptr);
  store.LoadFromXml(file);
  if (args.empty()) {
    for (int i = 0; i < store.FBooks->Count(); ++i) {
      auto b = store.FBooks->Items(i);
      c.out << Field(b->BookName()) << '\t' << Field(b->BookAuthor) << '\t' << Field(b->BookUrl()) << '\n';
    }
    return 0;
  }
  if (args[0] == "add" && (args.size() == 3 || args.size() == 4)) {
    RefuseWhileQuillvexRuns("收藏");
    store.AddFavorite(In(args[1]), In(args[2]), args.size() == 4 ? In(args[3]) : "");
    store.SaveToXml(file);
    return 0;
  }
  int index;
  if (args[0] == "remove" && args.size() == 2 && ParseIndex(args[1], index)) {
    if (index >= store.FBooks->Count()) throw Exception("没有第" + std::to_string(index) + "个收藏");
    RefuseWhileQuillvexRuns("收藏");
    store.DeleteFavorite(index);
    store.SaveToXml(file);
    return 0;
  }
  c.err << "usage: qvx favorites [add NAME ADDRESS [AUTHOR] | remove INDEX]\n";
  return 1;
}

int CmdHistory(Context& c, const std::vector<std::string>& args) {
  const std::string file = platform::InProgramFolder("MyHistory.xml");
  TCTHistory store(nullptr);
  store.LoadFromXml(file);
  const int n = store.FChapters->Count();
  if (args.empty()) {
    for (int node = 0; node < n; ++node) {
      auto e = store.FChapters->Items(store.EntryOfNode(node));
      c.out << Field(e->ChaptersName()) << '\t' << Field(e->ChaptersUrl()) << '\n';
    }
    return 0;
  }
  int node;
  if (args[0] == "remove" && args.size() == 2 && ParseIndex(args[1], node)) {
    if (node >= n) throw Exception("没有第" + std::to_string(node) + "条记录");
    RefuseWhileQuillvexRuns("浏览记录");
    store.DeleteHistory(node);
    store.SaveToXml(file);
    return 0;
  }
  c.err << "usage: qvx history [remove NODE]\n";
  return 1;
}

}  // namespace cli

namespace cli {

int CmdCheckUpdate(Context& c, const std::vector<std::string>& args) {
  if (!args.empty()) {
    c.err << "usage: qvx check-update\n";
    return 1;
  }
  DownloadUpdates();
  TZobUpdate waiting;
  waiting.LoadFromFile(platform::InProgramFolder("Update/Renewal.Ini"));
  for (int i = 0; i < waiting.Count(); ++i) c.out << Out(waiting.NameAt(i)) << '\t' << waiting.VersionAt(i) << '\n';
  return 0;
}

}  // namespace cli
