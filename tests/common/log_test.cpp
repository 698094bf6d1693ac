#include "common/log.h"

#include <gtest/gtest.h>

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

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetProgramFolder(dir_.path()); }
  void TearDown() override { platform::SetProgramFolder(""); }
  std::string Quillvex() { return ReadFile(dir_ / ("log/" + LogFileName(Today()))); }
  TempDir dir_;
};

}  // namespace

TEST(LogFormat, DateTimeAndFileName) {
  std::tm t{};
  t.tm_year = 126;
  t.tm_mon = 0;
  t.tm_mday = 5;
  t.tm_hour = 7;
  t.tm_min = 8;
  t.tm_sec = 9;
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
  EXPECT_NO_THROW(WriteLog("lost"));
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
