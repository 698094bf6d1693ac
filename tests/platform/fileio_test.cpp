// Whole-file reads and atomic writes: every failure keeps the old file, leaves
// no temporary behind and says in Chinese which file and why.
#include "platform/fileio.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "tempdir.h"

using platform::FileError;
using platform::ReadResult;
using testsupport::TempDir;

namespace {

size_t Entries(const std::string& folder) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

}  // namespace

TEST(FileIo, WritesReplaceAndReadBack) {
  TempDir dir;
  const std::string path = dir / "a.ini";
  for (auto durability : {platform::Durability::Synced, platform::Durability::Replaceable}) {
    platform::WriteFileAtomically(path, "old", 0600, durability);
    platform::WriteFileAtomically(path, "new bytes", 0640, durability);
    std::string bytes;
    ASSERT_EQ(platform::ReadFileBounded(path, 100, bytes), ReadResult::Read);
    EXPECT_EQ(bytes, "new bytes");
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read);
    EXPECT_EQ(Entries(dir.path()), 1u);  // no temporary left
  }
}

// Failures that hold for root too: the cause lies in the names, not in permissions.
TEST(FileIo, FailedWritesNameTheFileAndTheCauseAndKeepWhatWasThere) {
  TempDir dir;
  std::filesystem::create_directory(dir / "MyFavorites.xml");
  testsupport::WriteFile(dir / "plain", "x");
  struct Case {
    std::string path;
    int error;
    const char* cause;
  } cases[] = {
      {dir / "MyFavorites.xml", EISDIR, "同名的文件夹已存在"},  // a folder where the file goes
      {dir / "plain/a.ini", ENOTDIR, "路径中的文件夹是一个文件"},   // a file where the folder goes
      {dir / "missing/a.ini", ENOENT, "文件或文件夹不存在"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      platform::WriteFileAtomically(c.path, "bytes");
      ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
      EXPECT_EQ(e.Error, c.error);
      const std::string message = e.what();
      EXPECT_NE(message.find(c.cause), std::string::npos) << message;
      EXPECT_NE(message.find(platform::PathForMessage(e.Path)), std::string::npos) << message;
    }
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir / "MyFavorites.xml"));
  EXPECT_EQ(testsupport::ReadFile(dir / "plain"), "x");
  EXPECT_EQ(Entries(dir.path()), 2u);
}

TEST(FileIo, ChineseFolderNamesReadInTheMessage) {
  TempDir dir;
  const std::string folder = dir / "\xE6\xBC\xAB\xE7\x94\xBB";  // "漫画" in UTF-8
  std::filesystem::create_directory(folder);
  std::filesystem::create_directory(folder + "/Config.ini");
  try {
    platform::WriteFileAtomically(folder + "/Config.ini", "x");
    FAIL() << "no error";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find("漫画"), std::string::npos);  // GBK, not UTF-8 read as GBK
  }
}

TEST(FileIo, BoundedReads) {
  TempDir dir;
  testsupport::WriteFile(dir / "ten", "0123456789");
  std::filesystem::create_directory(dir / "folder");
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  struct Case {
    std::string path;
    uint64_t limit;
    ReadResult result;
    int error;
  } cases[] = {
      {dir / "ten", 10, ReadResult::Read, 0},          // exactly at the limit
      {dir / "ten", 9, ReadResult::TooLarge, EFBIG},    // one over
      {dir / "none", 10, ReadResult::Missing, ENOENT},
      {dir / "ten/x", 10, ReadResult::Missing, ENOTDIR},
      {dir / "folder", 10, ReadResult::NotAFile, EISDIR},
      {dir / "pipe", 10, ReadResult::NotAFile, EISDIR},  // refused at once, not waited on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " limit " + std::to_string(c.limit));
    std::string bytes = "untouched";
    int error = -1;
    EXPECT_EQ(platform::ReadFileBounded(c.path, c.limit, bytes, &error), c.result);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(bytes, c.result == ReadResult::Read ? "0123456789" : "untouched");
  }
}
