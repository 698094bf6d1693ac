/*
 * Tests the favourites and history stores, TCTFavoritesList and TCTHistory, which load and save
 * XML files and mirror their entries into an ITreeNodes view. Nodes records the captions and image
 * indices the stores push, so a test can compare the visible tree with the stored list. Each test
 * points the program folder at a fresh temporary directory, which also receives the log and the
 * ".broken" copies. A damaged or unreadable file must be refused with a Chinese message and copied
 * aside before any save can replace it. Saves must leave either the old file or the new one whole,
 * which is checked by killing a forked child partway through a write.
 */
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "common/exception.h"
#include "platform/folders.h"
#include "forked.h"
#include "tempdir.h"
#include "userdata/favorites.h"
#include "userdata/history.h"

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Records captions and image indices in order. Clear and RemoveAt change both vectors together, so
// index i names the same node in each. BeginUpdate and EndUpdate do nothing here.
struct Nodes : ITreeNodes {
  std::vector<std::string> captions;
  std::vector<int> images;
  void BeginUpdate() override {}
  void EndUpdate() override {}
  void Clear() override { captions.clear(), images.clear(); }
  void Append(const std::string& c, int i) override { captions.push_back(c), images.push_back(i); }
  void RemoveAt(int i) override {
    captions.erase(captions.begin() + i);
    images.erase(images.begin() + i);
  }
  int Count() const override { return static_cast<int>(captions.size()); }
};

// Each test gets its own program folder, which TearDown resets.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetProgramFolder(dir_.path()); }
  void TearDown() override { platform::SetProgramFolder(""); }
  TempDir dir_;
};

}  // namespace

// AddFavorite returns the new index, or -1 when the trimmed name is already in the list.
TEST_F(StoreTest, FavoritesDuplicatesAndDelete) {
  Nodes nodes;
  TCTFavoritesList fav(&nodes);
  EXPECT_EQ(fav.AddFavorite("X", "u", ""), 0);
  EXPECT_EQ(fav.AddFavorite("X", "u2", ""), -1);
  EXPECT_EQ(fav.AddFavorite("X ", "u3", ""), -1);  // trailing blank trimmed from the argument
  EXPECT_EQ(fav.AddFavorite(" X", "u4", ""), -1);  // trimmed to "X": present
  // Y is appended at 1 and Z at 2; every favourite node uses image 0.
  EXPECT_EQ(fav.AddFavorite("Y", "uy", ""), 1);
  EXPECT_EQ(fav.AddFavorite("Z", "uz", ""), 2);
  EXPECT_EQ(nodes.captions, (std::vector<std::string>{"X", "Y", "Z"}));
  EXPECT_EQ(nodes.images, (std::vector<int>{0, 0, 0}));
  fav.DeleteFavorite(0);  // the first of three
  EXPECT_EQ(nodes.captions, (std::vector<std::string>{"Y", "Z"}));
  // Once index 0 is deleted, Y moves to index 0 in both the list and the tree.
  EXPECT_EQ(fav.FBooks->Items(0)->BookUrl(), "uy");

  // A stored name keeps its leading blank, which no trimmed argument matches.
  TCTFavoritesList lead(nullptr);
  // A null node view is accepted and the list still grows.
  EXPECT_EQ(lead.AddFavorite(" X", "u", ""), 0);
  // This second " X" gets 1, not -1: the argument is trimmed to "X", which does not match the
  // stored " X".
  EXPECT_EQ(lead.AddFavorite(" X", "u", ""), 1);

  fav.DeleteFavorite(7);  // logged, nothing changes
  EXPECT_EQ(fav.FBooks->Count(), 2);
  // The log file is named by today's local date as YYYYMMDD.LOG under log/. The 8 digits plus the
  // terminator fit the 16-byte buffer.
  EXPECT_NE(ReadFile(dir_ / ("log/" + [] {
                       std::time_t t = std::time(nullptr);
                       std::tm tm{};
                       localtime_r(&t, &tm);
                       char b[16];
                       std::strftime(b, sizeof b, "%Y%m%d", &tm);
                       return std::string(b);
                     }() + ".LOG"))
                .find("删除收藏画册7错误,错误信息:"),
            std::string::npos);
}

// Saving writes a declaration, CRLF line ends, a two-space indent, and attributes in the order
// BookName, BookAuthor, BookUrl. All five XML specials are escaped, including the & in a URL.
TEST_F(StoreTest, FavoritesFileBytesAndRoundTrip) {
  TCTFavoritesList fav(nullptr);
  fav.AddFavorite("海贼王", "http://h/comic/1/", "尾田");
  fav.AddFavorite("A&B \"<x>\" 'y'", "http://h/?a=1&b=2", "");
  fav.SaveToXml(dir_ / "MyFavorites.xml");
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
      "<Favorites>\r\n"
      "  <CTBookList BookName=\"\xBA\xA3\xD4\xF4\xCD\xF5\" BookAuthor=\"\xCE\xB2\xCC\xEF\" BookUrl=\"http://h/comic/1/\"/>\r\n"
      "  <CTBookList BookName=\"A&amp;B &quot;&lt;x&gt;&quot; &apos;y&apos;\" BookAuthor=\"\" "
      "BookUrl=\"http://h/?a=1&amp;b=2\"/>\r\n"
      "</Favorites>\r\n";
  EXPECT_EQ(ReadFile(dir_ / "MyFavorites.xml"), expected);

  Nodes nodes;
  TCTFavoritesList back(&nodes);
  back.LoadFromXml(dir_ / "MyFavorites.xml");
  ASSERT_EQ(back.FBooks->Count(), 2);
  // Loading gives back the unescaped text and the original names.
  EXPECT_EQ(back.FBooks->Items(0)->BookName(), "海贼王");
  EXPECT_EQ(back.FBooks->Items(0)->BookAuthor, "尾田");
  EXPECT_EQ(back.FBooks->Items(1)->BookName(), "A&B \"<x>\" 'y'");
  EXPECT_EQ(back.FBooks->Items(1)->BookUrl(), "http://h/?a=1&b=2");

  // An empty list writes its root opening and closing on one line, and loading that file gives
  // zero entries.
  TCTFavoritesList empty(nullptr);
  empty.SaveToXml(dir_ / "e.xml");
  EXPECT_EQ(ReadFile(dir_ / "e.xml"), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Favorites></Favorites>\r\n");
  TCTFavoritesList again(nullptr);
  again.LoadFromXml(dir_ / "e.xml");
  EXPECT_EQ(again.FBooks->Count(), 0);
}

// Every child of the root is read as a book whatever its element name, attribute names match in
// any case, and LastPage is ignored. The third child repeats "a" and is not added again.
TEST_F(StoreTest, ReadingRules) {
  WriteFile(dir_ / "f.xml",
            "<?xml version=\"1.0\"?><favorites><Other bookname=\"a\" BOOKURL=\"u\" LastPage=\"3\"/><CTBookList/>"
            "<x BookName=\"a\"/></favorites>");
  TCTFavoritesList fav(nullptr);
  fav.LoadFromXml(dir_ / "f.xml");
  ASSERT_EQ(fav.FBooks->Count(), 2);  // "a" once, then the empty name once
  EXPECT_EQ(fav.FBooks->Items(0)->BookUrl(), "u");
  EXPECT_EQ(fav.FBooks->Items(1)->BookName(), "");
  // A missing file loads as an empty list without throwing.
  TCTFavoritesList none(nullptr);
  none.LoadFromXml(dir_ / "missing.xml");
  EXPECT_EQ(none.FBooks->Count(), 0);
}

// The file holds entries oldest first, while the tree shows them newest first, so node 0 is the
// last entry.
TEST_F(StoreTest, HistoryNewestFirst) {
  WriteFile(dir_ / "MyHistory.xml",
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<History>\r\n"
            "  <CTChaptersList ChaptersName=\"A\" ChaptersUrl=\"ua\"/>\r\n"
            "  <CTChaptersList ChaptersName=\"B\" ChaptersUrl=\"ub\"/>\r\n"
            "  <CTChaptersList ChaptersName=\"C\" ChaptersUrl=\"uc\"/>\r\n</History>\r\n");
  Nodes nodes;
  TCTHistory h(&nodes);
  h.LoadFromXml(dir_ / "MyHistory.xml");
  EXPECT_EQ(nodes.captions, (std::vector<std::string>{"C", "B", "A"}));
  // AddHistory returns the list index, 3, while the node goes to the top of the tree.
  EXPECT_EQ(h.AddHistory("D", "ud"), 3);
  EXPECT_EQ(nodes.captions, (std::vector<std::string>{"D", "C", "B", "A"}));
  // A name already present is refused with -1 even with a different URL, and the tree stays as it
  // was.
  EXPECT_EQ(h.AddHistory("B", "other"), -1);
  EXPECT_EQ(nodes.captions, (std::vector<std::string>{"D", "C", "B", "A"}));
  // EntryOfNode maps the reversed tree index back, so node 0 gives entry 3. History nodes use
  // image 1.
  EXPECT_EQ(h.EntryOfNode(0), 3);
  EXPECT_EQ(nodes.images[0], 1);
  // Deleting node 0 removes entry 3, "D". The list keeps its oldest-first order, so C sits at
  // index 2.
  h.DeleteHistory(0);
  EXPECT_EQ(nodes.captions, (std::vector<std::string>{"C", "B", "A"}));
  EXPECT_EQ(h.FChapters->Count(), 3);
  EXPECT_EQ(h.FChapters->Items(2)->ChaptersName(), "C");
  // After the add and the delete the saved bytes equal the loaded file.
  h.SaveToXml(dir_ / "MyHistory.xml");
  EXPECT_EQ(ReadFile(dir_ / "MyHistory.xml"),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<History>\r\n"
            "  <CTChaptersList ChaptersName=\"A\" ChaptersUrl=\"ua\"/>\r\n"
            "  <CTChaptersList ChaptersName=\"B\" ChaptersUrl=\"ub\"/>\r\n"
            "  <CTChaptersList ChaptersName=\"C\" ChaptersUrl=\"uc\"/>\r\n</History>\r\n");
}

TEST_F(StoreTest, HostileFilesNeverCrashAndAreKept) {
  std::string random_bytes;
  // A fixed seed gives the same 4096 bytes on every run.
  std::mt19937 rng(7);
  for (int i = 0; i < 4096; ++i) random_bytes += static_cast<char>(rng());
  std::string big = "<?xml version=\"1.0\"?><Favorites>";
  int big_books = 0;
  // Grows the document past 50 MB. Each name holds the document's size at that point, so no two
  // names are equal; big_books counts the entries.
  for (; big.size() < 50u * 1024 * 1024; ++big_books)
    big += "<CTBookList BookName=\"n" + std::to_string(big.size()) + "\"/>";
  struct Case {
    const char* what;
    std::string bytes;
    bool parses;
    int books = 0;  // loaded, when it parses
  } cases[] = {
      {"truncated", "<?xml version=\"1.0\"?><Favorites><CTBookList BookName=\"a\"", false},
      {"unclosed attribute", "<Favorites><CTBookList BookName=\"a/></Favorites>", false},
      {"billion laughs", "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;&a;\">"
                         "<!ENTITY c \"&b;&b;&b;&b;\">]><Favorites><CTBookList BookName=\"&c;&c;&c;\"/></Favorites>",
       true, 1},  // loads safely: custom entities are never expanded
      {"random bytes", random_bytes, false},
      {"50 MB", big + "</Favorites>", true, big_books},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir_ / "MyFavorites.xml", c.bytes);
    TCTFavoritesList fav(nullptr);
    // For files that parse, the first name must stay under 100 bytes. Expanded, three &c; would be
    // 3 × 64 = 192 'a's, so the limit shows the entities were kept as written.
    if (c.parses) {
      fav.LoadFromXml(dir_ / "MyFavorites.xml");
      EXPECT_EQ(fav.FBooks->Count(), c.books);
      EXPECT_LT(fav.FBooks->Items(0)->BookName().size(), 100u);
      continue;
    }
    // The damaged file is kept beside at once, replacing an older copy, and the
    // message says so.
    WriteFile(dir_ / "MyFavorites.xml.broken", "older");
    try {
      fav.LoadFromXml(dir_ / "MyFavorites.xml");
      ADD_FAILURE() << "loaded";
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find("已另存为“" + dir_ / "MyFavorites.xml.broken”"), std::string::npos)
          << e.what();
    }
    // A refused file leaves the list empty, and a later save writes MyFavorites.xml without
    // touching the .broken copy.
    EXPECT_EQ(fav.FBooks->Count(), 0);
    EXPECT_EQ(ReadFile(dir_ / "MyFavorites.xml.broken"), c.bytes);
    fav.AddFavorite("new", "u", "");
    fav.SaveToXml(dir_ / "MyFavorites.xml");
    EXPECT_EQ(ReadFile(dir_ / "MyFavorites.xml.broken"), c.bytes);
  }
}

// A file is read whole or refused: what loads is everything the file holds, and
// a refused file is kept beside before any save can replace it.
TEST_F(StoreTest, StoreFilesAreReadWholeOrRefused) {
  const std::string one = "<Favorites>\r\n  <CTBookList BookName=\"a\" BookAuthor=\"\" BookUrl=\"ua\"/>\r\n</Favorites>\r\n";
  struct Case {
    const char* what;
    std::string bytes;
    const char* reason;  // nullptr: loads, with `name` as its first favourite
    std::string name;
  } cases[] = {
      {"two roots", one + "<Favorites><CTBookList BookName=\"b\"/></Favorites>", "有多个根元素", ""},
      {"two files one after the other", "<?xml version=\"1.0\"?>\r\n" + one + "<?xml version=\"1.0\"?>\r\n" + one,
       "", ""},  // refused, whatever the reader calls it
      {"text after the root", one + "garbage", "根元素之外有文字", ""},
      {"text before the root", "garbage" + one, "根元素之外有文字", ""},
      {"a history file", "<History><CTChaptersList ChaptersName=\"c\" ChaptersUrl=\"u\"/></History>",
       "根元素是“History”，不是“Favorites”", ""},
      {"no root", "<?xml version=\"1.0\"?>\r\n", "没有根元素", ""},
      {"empty", "", "没有根元素", ""},
      {"an emoji by reference", "<Favorites><CTBookList BookName=\"&#128512;\"/></Favorites>",
       "字符引用“&#128512;”在GBK中没有对应的字符", ""},
      {"a reference to no character", "<Favorites><CTBookList BookName=\"&#0;\"/></Favorites>", "&#0;", ""},
      {"decimal reference", "<Favorites><CTBookList BookName=\"&#20013;&#25991;\"/></Favorites>", nullptr,
       "\xD6\xD0\xCE\xC4"},  // 中文 in GBK
      {"hex reference", "<Favorites><CTBookList BookName=\"&#x4E2D;x&#65;\"/></Favorites>", nullptr, "\xD6\xD0xA"},
      {"not a reference", "<Favorites><CTBookList BookName=\"A&B; &#x; &c;\"/></Favorites>", nullptr,
       "A&B; &#x; &c;"},  // kept as written
      {"comments and blanks after the root", one + "<!-- kept -->\r\n\r\n", nullptr, "a"},
  };
  const std::string file = dir_ / "MyFavorites.xml";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the previous case's copy, so the Exists check below sees only this case.
    std::filesystem::remove(file + ".broken");
    WriteFile(file, c.bytes);
    TCTFavoritesList fav(nullptr);
    if (!c.reason) {
      ASSERT_NO_THROW(fav.LoadFromXml(file));
      ASSERT_EQ(fav.FBooks->Count(), 1);
      EXPECT_EQ(fav.FBooks->Items(0)->BookName(), c.name);
      EXPECT_FALSE(testsupport::Exists(file + ".broken"));
      continue;
    }
    try {
      fav.LoadFromXml(file);
      ADD_FAILURE() << "loaded";
    } catch (const Exception& e) {
      const std::string message = e.what();
      // Every refusal names the file, gives the reason in parentheses and says the original was
      // copied aside. An empty reason matches at position 0, so any wording passes.
      EXPECT_NE(message.find("收藏文件“" + file + "”已损坏，无法读取（"), std::string::npos) << message;
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
      EXPECT_NE(message.find("原文件已另存为"), std::string::npos) << message;
    }
    EXPECT_EQ(fav.FBooks->Count(), 0);
    EXPECT_EQ(ReadFile(file + ".broken"), c.bytes);
    // The next save writes a whole file and the refused one stays beside it.
    fav.AddFavorite("new", "u", "");
    fav.SaveToXml(file);
    EXPECT_EQ(ReadFile(file + ".broken"), c.bytes);
    // Reloading proves the save wrote a whole, loadable document.
    TCTFavoritesList back(nullptr);
    ASSERT_NO_THROW(back.LoadFromXml(file));
    EXPECT_EQ(back.FBooks->Count(), 1);
  }
}

TEST_F(StoreTest, AFolderInPlaceOfTheFileIsNamedAsSuch) {
  const std::string file = dir_ / "MyHistory.xml";
  std::filesystem::create_directory(file);
  TCTHistory h(nullptr);
  try {
    h.LoadFromXml(file);
    FAIL() << "loaded";
  } catch (const Exception& e) {
    // The exact message for a directory standing at the file's path.
    EXPECT_EQ(std::string(e.what()), "浏览记录文件“" + file + "”无法读取（它是一个文件夹）。");
  }
  // The save says why it cannot write; the folder stays.
  h.AddHistory("c", "u");
  try {
    h.SaveToXml(file);
    FAIL() << "saved";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("同名的文件夹已存在"), std::string::npos) << e.what();
  }
  // The save threw and the directory is still there.
  EXPECT_TRUE(std::filesystem::is_directory(file));
  // A pipe is refused at once instead of waited on.
  ASSERT_EQ(mkfifo((dir_ / "pipe.xml").c_str(), 0600), 0);
  EXPECT_EQ(ReadStoreXml(dir_ / "pipe.xml", "History", {}).status, StoreRead::NotAFile);
}

// A file the user may not read is named as such, and no save replaces it. The
// reading runs in a child that is no longer root (root reads any file).
TEST_F(StoreTest, AFileThatCannotBeReadIsNeverReplaced) {
  // Others may only pass through dir_, so an unprivileged child can reach data/ but cannot list or
  // write dir_ itself.
  std::filesystem::permissions(dir_.path(), std::filesystem::perms::owner_all | std::filesystem::perms::others_exec);
  const std::string folder = dir_ / "data";
  std::filesystem::create_directory(folder);
  // data/ is open to all, so only the file's own permissions stand between the child and the
  // store.
  std::filesystem::permissions(folder, std::filesystem::perms::all);
  const std::string file = folder + "/MyFavorites.xml";
  WriteFile(file, "<Favorites><CTBookList BookName=\"a\"/></Favorites>");
  std::filesystem::permissions(file, std::filesystem::perms::none);
  // RunForked runs the lambda in a child process and returns its exit status together with the
  // string the lambda returns.
  const testsupport::ForkedResult child = testsupport::RunForked([&] {
    // A root child drops its group and then its user, since after setuid it could no longer change
    // group. Exit code 77 marks a failed drop, which fails the assert below.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(77);
    std::string report;
    TCTFavoritesList fav(nullptr);
    try {
      fav.LoadFromXml(file);
      report = "loaded";
    } catch (const Exception& e) {
      report = e.what();
    }
    fav.AddFavorite("new", "u", "");
    try {
      fav.SaveToXml(file);
      report += "|saved";
    } catch (const Exception& e) {
      report += std::string("|") + e.what();
    }
    return report;
  });
  const int status = child.status;
  const std::string& report = child.report;
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(report.find("收藏文件“" + file + "”无法读取（没有权限）。"), std::string::npos) << report;
  EXPECT_NE(report.find("|文件“" + file + "”未能读取，也未能另存"), std::string::npos) << report;
  // Neither the load nor the save changed the unreadable file's bytes.
  EXPECT_EQ(ReadFile(file), "<Favorites><CTBookList BookName=\"a\"/></Favorites>");
}

// A store kept as a link (MyFavorites.xml on another disk): the save lands at
// the link's target and the link stays.
TEST_F(StoreTest, ALinkedStoreIsSavedThroughItsLink) {
  // The link's target lies in a separate temporary directory.
  TempDir elsewhere;
  const std::string target = elsewhere / "MyFavorites.xml";
  WriteFile(target, "<Favorites><CTBookList BookName=\"a\" BookUrl=\"u\"/></Favorites>");
  std::filesystem::create_symlink(target, dir_ / "MyFavorites.xml");
  TCTFavoritesList fav(nullptr);
  fav.LoadFromXml(dir_ / "MyFavorites.xml");
  fav.AddFavorite("new", "v", "");
  fav.SaveToXml(dir_ / "MyFavorites.xml");
  // The path is still a link after the save, so the save wrote through it instead of replacing it
  // with a plain file.
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "MyFavorites.xml"));
  TCTFavoritesList again(nullptr);
  again.LoadFromXml(target);
  EXPECT_EQ(again.FBooks->Count(), 2);
}

TEST_F(StoreTest, DamagedFileMessageIsChineseWithTheFolderNameInGbk) {
  // A folder named in Chinese: the name is UTF-8 on disk, GBK in the message.
  const std::string folder = dir_ / "\xE6\xBC\xAB\xE7\x94\xBB/";  // "漫画" in UTF-8
  WriteFile(folder + "MyHistory.xml", "<History><CTChaptersList ChaptersName=\"a\"");
  TCTHistory h(nullptr);
  try {
    h.LoadFromXml(folder + "MyHistory.xml");
    FAIL() << "loaded";
  } catch (const Exception& e) {
    // The expected path uses this file's GBK literal, while the file on disk was created under the
    // UTF-8 name.
    const std::string shown = dir_ / "漫画/MyHistory.xml";  // this file's literals are GBK
    EXPECT_EQ(std::string(e.what()), "浏览记录文件“" + shown + "”已损坏，无法读取（第40字节处格式错误）。原文件已另存为“" +
                                         shown + ".broken”。");
  }
  // The copy is made under the UTF-8 path on disk.
  EXPECT_TRUE(testsupport::Exists(folder + "MyHistory.xml.broken"));
}

TEST_F(StoreTest, CopyRefusedKeepsTheDamagedFileFromBeingReplaced) {
  // A folder in the way of the copy: the load says so, and saving refuses
  // rather than replace the only copy of the user's data.
  WriteFile(dir_ / "MyFavorites.xml", "<Favorites><");
  // A directory where the copy should go makes the copy fail.
  std::filesystem::create_directory(dir_ / "MyFavorites.xml.broken");
  TCTFavoritesList fav(nullptr);
  try {
    fav.LoadFromXml(dir_ / "MyFavorites.xml");
    FAIL() << "loaded";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("未能另存原文件"), std::string::npos) << e.what();
  }
  fav.AddFavorite("new", "u", "");
  // With no copy made, the save throws and leaves the damaged original in place.
  EXPECT_THROW(fav.SaveToXml(dir_ / "MyFavorites.xml"), Exception);
  EXPECT_EQ(ReadFile(dir_ / "MyFavorites.xml"), "<Favorites><");
  // Once the way is clear, the next save keeps the copy first.
  std::filesystem::remove(dir_ / "MyFavorites.xml.broken");
  // Once the way is clear, the save copies the original aside before writing.
  fav.SaveToXml(dir_ / "MyFavorites.xml");
  EXPECT_EQ(ReadFile(dir_ / "MyFavorites.xml.broken"), "<Favorites><");
}

TEST_F(StoreTest, AwkwardValuesRoundTripByteForByte) {
  const std::string values[] = {
      "a\tb",                      // TAB: a reader turns a raw one into a blank
      "line1\r\nline2\rx\ny",        // line breaks from a link's text
      "A&B <c> \"q\" 'a'",         // the five entities
      "海贼王\t第1话",              // GBK around a TAB
      " \t lead and trail \r\n",   // blanks and controls at both ends
  };
  TCTFavoritesList fav(nullptr);
  TCTHistory his(nullptr);
  for (const std::string& v : values) {
    // All values differ, so each one is accepted by both stores.
    ASSERT_GE(fav.AddFavorite(v, "http://h/" + v, v), 0) << v;
    ASSERT_GE(his.AddHistory(v, "http://h/" + v), 0) << v;
  }
  fav.SaveToXml(dir_ / "MyFavorites.xml");
  his.SaveToXml(dir_ / "MyHistory.xml");
  // CR and LF are written as character references, so a reader's normalisation of attribute values
  // cannot turn them into blanks.
  EXPECT_NE(ReadFile(dir_ / "MyFavorites.xml").find("BookName=\"line1&#13;&#10;line2&#13;x&#10;y\""), std::string::npos);
  // A TAB is written as &#9; for the same reason.
  EXPECT_NE(ReadFile(dir_ / "MyHistory.xml").find("ChaptersName=\"a&#9;b\""), std::string::npos);
  TCTFavoritesList fav2(nullptr);
  TCTHistory his2(nullptr);
  fav2.LoadFromXml(dir_ / "MyFavorites.xml");
  his2.LoadFromXml(dir_ / "MyHistory.xml");
  ASSERT_EQ(fav2.FBooks->Count(), 5);
  ASSERT_EQ(his2.FChapters->Count(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(fav2.FBooks->Items(i)->BookName(), values[i]);
    EXPECT_EQ(fav2.FBooks->Items(i)->BookAuthor, values[i]);
    EXPECT_EQ(fav2.FBooks->Items(i)->BookUrl(), "http://h/" + values[i]);
    EXPECT_EQ(his2.FChapters->Items(i)->ChaptersName(), values[i]);
    EXPECT_EQ(his2.FChapters->Items(i)->ChaptersUrl(), "http://h/" + values[i]);
  }
  // Saving what was read gives the same bytes.
  const std::string bytes = ReadFile(dir_ / "MyFavorites.xml");
  // Saving the loaded list reproduces the same bytes.
  fav2.SaveToXml(dir_ / "MyFavorites.xml");
  EXPECT_EQ(ReadFile(dir_ / "MyFavorites.xml"), bytes);

  // Files written before the references were used hold the controls raw; they
  // are read back as written, not as blanks.
  WriteFile(dir_ / "old.xml", "<History>\r\n  <CTChaptersList ChaptersName=\"a\tb\r\nc\" ChaptersUrl=\"u\"/>\r\n</History>\r\n");
  TCTHistory old(nullptr);
  old.LoadFromXml(dir_ / "old.xml");
  ASSERT_EQ(old.FChapters->Count(), 1);
  EXPECT_EQ(old.FChapters->Items(0)->ChaptersName(), "a\tb\r\nc");
}

// A save killed at each step of its write: before the rename the old file is
// whole (a temporary beside it shows where it stopped), after it the new one.
TEST_F(StoreTest, KilledAtAnyStepOfASaveLeavesTheOldOrTheNewFile) {
  const std::string file = dir_ / "MyFavorites.xml";
  TCTFavoritesList three(nullptr), five(nullptr);
  for (int i = 0; i < 3; ++i) three.AddFavorite("three" + std::to_string(i), "u", "");
  // Five long names make the new file clearly different from the three-entry one.
  for (int i = 0; i < 5; ++i) five.AddFavorite("five" + std::string(2000, 'x') + std::to_string(i), "u", "");
  struct Point {
    const char* step;
    int books;
    bool temporary_left;
  } points[] = {{"created", 3, true}, {"half", 3, true}, {"written", 3, true}, {"renamed", 5, false}};
  for (const Point& p : points) {
    SCOPED_TRACE(p.step);
    // Starts each point from an empty directory, so the file count below reflects only this save.
    std::filesystem::remove_all(dir_.path());
    std::filesystem::create_directories(dir_.path());
    three.SaveToXml(file);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child names the step in QVX_TEST_KILL_WRITE_AT, and the parent expects it to end by
      // SIGKILL.
      setenv("QVX_TEST_KILL_WRITE_AT", p.step, 1);
      five.SaveToXml(file);
      _exit(0);  // not reached: the write ends the process
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    TCTFavoritesList back(nullptr);
    back.LoadFromXml(file);
    EXPECT_EQ(back.FBooks->Count(), p.books);
    // Counts the directory entries: the file plus a temporary (2) before the rename, and the file
    // alone (1) after it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), p.temporary_left ? 2 : 1);
  }
}
