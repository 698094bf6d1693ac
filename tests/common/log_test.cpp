#include "common/log.h"

#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <locale.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "platform/folders.h"
#include "tempdir.h"

using testsupport::ReadFile;
using testsupport::TempDir;

namespace {

std::tm Today() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return t;
}

// The date-time text follows the environment's locale: the tests pin it.
class PinnedLocale : public ::testing::Environment {
 public:
  void SetUp() override { setenv("LC_ALL", "C", 1); }
};
[[maybe_unused]] const auto* const kPinned = ::testing::AddGlobalTestEnvironment(new PinnedLocale);

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetProgramFolder(dir_.path()); }
  void TearDown() override {
    platform::SetProgramFolder("");
    setenv("LC_ALL", "C", 1);
  }
  std::string Quillvex() { return ReadFile(dir_ / ("log/" + LogFileName(Today()))); }
  TempDir dir_;
};

}  // namespace

namespace {

// 5 January 2026, 07:08:09.
std::tm Jan5At070809() {
  std::tm t{};
  t.tm_year = 126;
  t.tm_mon = 0;
  t.tm_mday = 5;
  t.tm_hour = 7;
  t.tm_min = 8;
  t.tm_sec = 9;
  return t;
}

}  // namespace

TEST(LogFormat, DateTimeAndFileName) {
  std::tm t = Jan5At070809();
  EXPECT_EQ(LogFileName(t), "20260105.LOG");
  // Under the C locale the short date is %m/%d/%y and the long time %H:%M:%S.
  EXPECT_EQ(FormatLogDateTime(t), "01/05/26 07:08:09");
  t.tm_hour = t.tm_min = t.tm_sec = 0;
  EXPECT_EQ(FormatLogDateTime(t), "01/05/26");  // exactly midnight: date only
}

TEST_F(LogTest, QuillvexLinesAppendWithVersionAndCrLf) {
  WriteLog("获取线程出错:x");
  WriteLog("");
  WriteLog("two\r\nlines");
  std::string text = Quillvex();
  std::string gbk = "\xBB\xF1\xC8\xA1\xCF\xDF\xB3\xCC\xB3\xF6\xB4\xED:x";
  std::regex line("[0-9/]+( [0-9:]+)?\\[1\\.0\\.0\\.1\\]:");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(text, m, line));
  EXPECT_EQ(m.position(0), 0);
  EXPECT_NE(text.find("]:" + gbk + "\r\n"), std::string::npos);
  EXPECT_NE(text.find("]:\r\n"), std::string::npos);  // empty message ends with "]:"
  EXPECT_NE(text.find("]:two\r\nlines\r\n"), std::string::npos);
}

TEST_F(LogTest, DeletedFolderIsRecreatedAndOtherDaysUntouched) {
  WriteLog("a");
  std::filesystem::remove_all(dir_ / "log");
  testsupport::WriteFile(dir_ / "log/19991231.LOG", "old\r\n");
  WriteLog("b");
  EXPECT_EQ(ReadFile(dir_ / "log/19991231.LOG"), "old\r\n");
  EXPECT_NE(Quillvex().find("]:b\r\n"), std::string::npos);
  EXPECT_EQ(Quillvex().find("]:a"), std::string::npos);
}

TEST_F(LogTest, UnwritableFileDropsTheQuillvexLineAndRaisesInPatchmule) {
  // A folder in place of the daily file: opening it for writing fails.
  std::filesystem::create_directories(dir_ / ("log/" + LogFileName(Today())));
  testsupport::WriteFile(dir_ / "log/other.txt", "kept");
  WriteLog("lost");
  // Dropped: nothing written anywhere, the folder as it was.
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / ("log/" + LogFileName(Today()))));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_ / "log"), {}), 2);
  // Patchmule's "Log/" is the same folder.
  EXPECT_THROW(patchmule::WriteLog("step"), patchmule::LogError);
}

TEST_F(LogTest, PatchmuleSharesTheFolderWhateverItsCase) {
  WriteLog("from quillvex");
  patchmule::WriteLog("开始");
  patchmule::WriteLog("");
  std::string text = Quillvex();
  EXPECT_NE(text.find("]:from quillvex\r\n"), std::string::npos);
  EXPECT_NE(text.find(":\xBF\xAA\xCA\xBC\r\n"), std::string::npos);
  std::regex patch("\n[0-9/]+( [0-9:]+)?:\r\n");
  EXPECT_TRUE(std::regex_search(text, patch));
  EXPECT_FALSE(testsupport::Exists(dir_ / "Log"));
}

TEST_F(LogTest, ThreadsWriteWholeLines) {
  const std::string a(5000, 'a'), b(5000, 'b');
  std::thread t1([&] { for (int i = 0; i < 50; ++i) WriteLog(a); });
  std::thread t2([&] { for (int i = 0; i < 50; ++i) WriteLog(b); });
  t1.join();
  t2.join();
  std::string text = Quillvex();
  size_t lines = 0, pos = 0;
  for (size_t nl; (nl = text.find("\r\n", pos)) != std::string::npos; pos = nl + 2, ++lines) {
    std::string body = text.substr(pos, nl - pos);
    std::string msg = body.substr(body.find("]:") + 2);
    EXPECT_TRUE(msg == a || msg == b);
  }
  EXPECT_EQ(lines, 100u);
}

namespace {

bool Installed(const std::string& name) {
  locale_t l = newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(nullptr));
  if (l) freelocale(l);
  return l != nullptr;
}

// Makes the locales available: those missing on this machine are compiled with
// localedef into `folder`, which LOCPATH then names (so no root is needed).
void EnsureLocales(const std::vector<std::string>& names, const std::string& folder) {
  bool all = true;
  for (const std::string& n : names) all = all && Installed(n);
  if (all) return;
  for (const std::string& n : names) {
    std::string input = n.substr(0, n.find('.'));
    std::string out = folder + n;
    const char* argv[] = {"localedef", "-i", input.c_str(), "-f", "UTF-8", out.c_str(), nullptr};
    pid_t pid;
    ASSERT_EQ(posix_spawnp(&pid, "localedef", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    int status = 0;
    waitpid(pid, &status, 0);
    // localedef answers 1 for warnings that still produce the locale.
    ASSERT_TRUE(testsupport::Exists(out + "/LC_TIME")) << "localedef " << n << " status " << status;
  }
  setenv("LOCPATH", folder.c_str(), 1);
  for (const std::string& n : names) ASSERT_TRUE(Installed(n)) << n;
}

// Every byte sequence is ASCII or a GBK double-byte character.
bool IsGbk(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) continue;
    if (c == 0x80 || c == 0xFF || i + 1 == text.size()) return false;
    auto t = static_cast<unsigned char>(text[++i]);
    if (t < 0x40 || t == 0x7F || t == 0xFF) return false;
  }
  return true;
}

}  // namespace

TEST_F(LogTest, DateTimeFollowsTheLocaleAndIsWrittenInGbk) {
  TempDir locales;
#if defined(__SANITIZE_ADDRESS__)
  // glibc keeps a few bytes for good at each locale found through LOCPATH.
  __lsan::ScopedDisabler glibc_keeps_locpath;
#endif
  EnsureLocales({"en_US.UTF-8", "zh_CN.UTF-8"}, locales.path());
  std::tm t = Jan5At070809();
  std::tm today = Today();
  auto two = [](int n) { return std::string(n < 10 ? "0" : "") + std::to_string(n); };
  const std::string year = std::to_string(today.tm_year + 1900);
  const std::string month = two(today.tm_mon + 1), day = two(today.tm_mday);
  const std::string zh_today = year + "年" + month + "月" + day + "日";
  struct Case {
    const char* locale;
    std::string formatted;  // 2026-01-05 07:08:09
    std::string line_start;  // today's date as the line starts
  } cases[] = {
      {"C", "01/05/26 07:08:09", month + "/" + day + "/" + year.substr(2)},
      {"en_US.UTF-8", "01/05/2026 07:08:09 AM", month + "/" + day + "/" + year},
      // "2026年01月05日 07时08分09秒" as GBK bytes (this file's literals are GBK).
      {"zh_CN.UTF-8", "2026年01月05日 07时08分09秒", zh_today},
  };
  EXPECT_EQ(std::string("年"), "\xC4\xEA");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    setenv("LC_ALL", c.locale, 1);
    EXPECT_EQ(FormatLogDateTime(t), c.formatted);
    std::filesystem::remove_all(dir_ / "log");
    WriteLog("消息");
    const std::string line = Quillvex();
    EXPECT_TRUE(IsGbk(line)) << line;
    EXPECT_EQ(line.substr(0, c.line_start.size()), c.line_start);
    EXPECT_NE(line.find("]:消息\r\n"), std::string::npos);
  }
  unsetenv("LOCPATH");
}

// A month of daily files is kept: today's and the 29 days before; older daily
// files go, whatever the letter case of their suffix; other files, links and
// files of impossible dates stay.
TEST_F(LogTest, PruningKeepsThirtyDays) {
  std::tm today = Jan5At070809();  // 5 January 2026: the month before is December 2025
  const std::string log = dir_ / "log/";
  TempDir elsewhere;
  testsupport::WriteFile(elsewhere / "20200101.LOG", "not ours to delete");
  struct Row {
    const char* name;
    bool kept;
  } rows[] = {
      {"20260105.LOG", true},  {"20260104.LOG", true},   {"20251207.LOG", true},  // 29 days before
      {"20251206.LOG", false},                                                   // 30 days before
      {"20250105.log", false}, {"19991231.LOG", false},  {"20270101.LOG", true},  // a later date stays
      {"20250231.LOG", true},  {"2025010.LOG", true},    {"notes.txt", true},     {"2020010X.LOG", true},
  };
  for (const Row& r : rows) testsupport::WriteFile(log + r.name, "x");
  std::filesystem::create_symlink(elsewhere / "20200101.LOG", log + "20200101.LOG");
  EXPECT_EQ(PruneLogFolder(log, today), 3);
  for (const Row& r : rows) EXPECT_EQ(testsupport::Exists(log + r.name), r.kept) << r.name;
  EXPECT_TRUE(std::filesystem::is_symlink(log + "20200101.LOG"));
  EXPECT_EQ(ReadFile(elsewhere / "20200101.LOG"), "not ours to delete");
}

// At start both folders are pruned by today's date.
TEST_F(LogTest, OldLogsArePrunedAtStart) {
  testsupport::WriteFile(dir_ / "log/20000101.LOG", "old");
  testsupport::WriteFile(dir_ / ("log/" + LogFileName(Today())), "today");
  PruneOldLogs();
  EXPECT_FALSE(testsupport::Exists(dir_ / "log/20000101.LOG"));
  EXPECT_EQ(ReadFile(dir_ / ("log/" + LogFileName(Today()))), "today");
}
