// qvx favorites and qvx history: the same stores as the window, saved as it does.
#include <algorithm>
#include <cstdlib>
#include <ostream>

#include "cli/catalogue_commands.h"
#include "common/exception.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "update/updatecheck.h"
#include "platform/inifile.h"
#include "update/zobupdate.h"
#include "userdata/backup.h"
#include "userdata/favcheck.h"
#include "userdata/favorites.h"
#include "userdata/history.h"

namespace cli {
namespace {

// Accepts only a whole decimal number from 0 to 1000000: "3" gives 3, while "", "3x" and "-1" are
// refused. The upper bound keeps the cast to int from overflowing.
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
  // A zero wait returns at once, and only a true result lets the change go on. Otherwise the
  // exception below is thrown before anything is written.
  if (platform::WaitUntilEnded(platform::InProgramFolder("Quillvex"), 0)) return;
  throw Exception(std::string("Quillvex正在这个文件夹中运行：请在它的窗口中修改") + store +
                  "（它保存时会覆盖这里的修改）");
}

// The pause between two requests of a round: "FavoritesCheckDelay" of "Config.ini".
int CheckDelay() {
  const int ms = platform::IniFile(platform::InProgramFolder("Config.ini"))
                     .ReadInteger("set", "FavoritesCheckDelay", kDefaultFavoritesCheckDelay);
  // A negative setting becomes 0, and one above kMaxFavoritesCheckDelay becomes that maximum.
  return std::clamp(ms, 0, kMaxFavoritesCheckDelay);
}

// The round's outcome as qvx reports it: the failed books, then why the round ended early.
struct RoundReport : IFavoritesCheckSink {
  TCTFavoritesList& store;
  const std::vector<TFavoriteTarget>& books;
  Context& c;
  // failed is set by any book with an error or any book left unchecked, and it decides the exit
  // status. checked is set once any book's chapters were recorded, and it decides whether the
  // store is saved.
  bool failed = false;
  bool checked = false;
  RoundReport(TCTFavoritesList& s, const std::vector<TFavoriteTarget>& b, Context& ctx) : store(s), books(b), c(ctx) {}
  void Progress(int, int) override {}
  void Book(const TCheckedBook& book) override {
    if (!book.Error.empty()) {
      c.err << "qvx: " << Field(book.Name) << ": " << Out(book.Error) << '\n';
      failed = true;
      return;
    }
    // Only a book without an error updates the store, keyed by its address, with the chapters
    // found.
    store.Checked(book.Url, book.Chapters);
    checked = true;
  }
  void Ended(const TRoundEnd& end) override {
    if (end.NotChecked.empty()) return;
    failed = true;
    c.err << "qvx: " << (end.Stopped ? std::string("stopped") : Out(end.Reason)) << "; not checked:";
    // NotChecked holds positions into the same list that was given to Run, which is why the report
    // keeps a reference to it.
    for (int i : end.NotChecked) c.err << ' ' << Field(books[static_cast<size_t>(i)].Name);
    c.err << '\n';
  }
};

// Refuses first while Quillvex runs, so no round starts against a store the window would
// overwrite. The XML is saved only when at least one book was checked, so a round where every
// request failed leaves the file untouched. Books with news are then printed as name, count of new
// chapters, newest chapter and address.
int CheckFavorites(Context& c, TCTFavoritesList& store, const std::string& file) {
  RefuseWhileQuillvexRuns("收藏");
  TCheckPacing pacing;
  pacing.DelayMs = CheckDelay();
  TFavoritesCheck check(c.site_root, pacing);
  const std::vector<TFavoriteTarget> books = store.CheckTargets();
  RoundReport report(store, books, c);
  check.Run(books, report);
  if (report.checked) store.SaveToXml(file);
  for (int i = 0; i < store.FBooks->Count(); ++i) {
    const TFavoriteNews news = store.News(i);
    if (news.NewCount <= 0) continue;
    auto b = store.FBooks->Items(i);
    c.out << Field(b->BookName()) << '\t' << news.NewCount << '\t' << Field(news.Newest) << '\t' << Field(b->BookUrl())
          << '\n';
  }
  return report.failed ? 1 : 0;
}

// Both stores are loaded from the program folder for export as well as import. Export writes the
// backup file without the running-program check. Import refuses while Quillvex runs and saves each
// store only when its imported count is nonzero.
int Backup(Context& c, const std::string& command, const std::string& backup_file) {
  const std::string favorites_file = platform::InProgramFolder("MyFavorites.xml");
  const std::string history_file = platform::InProgramFolder("MyHistory.xml");
  TCTFavoritesList favorites(nullptr);
  TCTHistory history(nullptr);
  favorites.LoadFromXml(favorites_file);
  history.LoadFromXml(history_file);
  if (command == "export") {
    ExportStores(backup_file, favorites, history);
    return 0;
  }
  RefuseWhileQuillvexRuns("收藏和浏览记录");
  const TImportCounts counts = ImportStores(backup_file, favorites, history);
  if (counts.Favorites) favorites.SaveToXml(favorites_file);
  if (counts.History) history.SaveToXml(history_file);
  c.out << "favorites\t" << counts.Favorites << "\nhistory\t" << counts.History << '\n';
  // Entries left out because their name was already taken are reported, but they do not change the
  // exit status.
  if (counts.SameName) c.err << "qvx: " << counts.SameName << " left out: the name is taken\n";
  return 0;
}

}  // namespace

// Without arguments, lists each favorite as name, author and address. Every changing subcommand
// loads the file, checks its arguments and refuses while Quillvex runs, then saves the whole store
// back.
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
  if ((args[0] == "remove" || args[0] == "seen") && args.size() == 2 && ParseIndex(args[1], index)) {
    // Indexes count from 0, so with 3 favorites "3" is refused. This check comes before the
    // Quillvex check, so a bad index fails even while the window runs.
    if (index >= store.FBooks->Count()) throw Exception("没有第" + std::to_string(index) + "个收藏");
    RefuseWhileQuillvexRuns("收藏");
    if (args[0] == "remove") store.DeleteFavorite(index);
    else if (!store.MarkSeen(index)) return 0;  // nothing new: the file stays as it is
    store.SaveToXml(file);
    return 0;
  }
  if (args[0] == "check" && args.size() == 1) return CheckFavorites(c, store, file);
  if ((args[0] == "export" || args[0] == "import") && args.size() == 2) return Backup(c, args[0], args[1]);
  c.err << "usage: qvx favorites [add NAME ADDRESS [AUTHOR] | remove INDEX | check | seen INDEX | export FILE | "
           "import FILE]\n";
  return 1;
}

int CmdHistory(Context& c, const std::vector<std::string>& args) {
  const std::string file = platform::InProgramFolder("MyHistory.xml");
  TCTHistory store(nullptr);
  store.LoadFromXml(file);
  // Listing walks nodes 0 to n-1 and maps each to its entry with EntryOfNode, so lines appear in
  // node order, the same numbering that remove takes.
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

// Takes no arguments. After DownloadUpdates, prints each entry of Update/Renewal.Ini in the
// program folder as its name and version.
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
