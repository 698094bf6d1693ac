// A part reopened after a crash: whole entries are taken back, and the first one
// that is cut or damaged ends it, whatever follows.
#include "downloads/partarchive.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/exception.h"
#include "tempdir.h"

using namespace downloads;

namespace {

std::string Jpeg(char fill) { return std::string("\xFF\xD8\xFF\xE0", 4) + std::string(1000, fill); }

}  // namespace

TEST(PartArchive, ADamagedEntryEndsThePartWhereItStands) {
  testsupport::TempDir dir;
  const std::string target = dir / "c.cbz", part = target + ".part";
  {
    TPartArchive archive(target);
    archive.SetPageList("http://h/c.html", {"p1", "p2", "p3", "p4"});
    archive.Put(2, "jpg", Jpeg('c'));
    archive.Put(0, "jpg", Jpeg('a'));
    archive.Put(3, "jpg", Jpeg('d'));
    // A second part of the same chapter is refused while this one is open.
    EXPECT_THROW(TPartArchive{target}, Exception);
  }
  EXPECT_EQ(TPartArchive(target).Count(), 3);
  EXPECT_EQ(PartChapterUrl(part, TDownloadFormat::Cbz), "http://h/c.html");

  // One byte of the second page's picture changed (the disk, a torn write):
  // that page and every one after it are fetched again.
  std::string bytes = testsupport::ReadFile(part);
  const size_t second = bytes.find(std::string(1000, 'a'));
  ASSERT_NE(second, std::string::npos);
  bytes[second + 500] = 'x';
  testsupport::WriteFile(part, bytes);
  {
    TPartArchive archive(target);
    EXPECT_EQ(archive.Count(), 1);
    EXPECT_TRUE(archive.Has(2));
    EXPECT_FALSE(archive.Has(0));
    EXPECT_LT(std::filesystem::file_size(part), bytes.size()) << "cut back after the last whole entry";
    archive.Put(0, "jpg", Jpeg('a'));
    archive.Put(1, "jpg", Jpeg('b'));
    archive.Put(3, "jpg", Jpeg('d'));
    archive.Finish("<ComicInfo/>");
  }
  EXPECT_FALSE(testsupport::Exists(part));
  EXPECT_TRUE(testsupport::Exists(target));

  // Bytes that are no part at all: a new part, nothing taken from them.
  testsupport::WriteFile(part, "PK\x03\x04 not ours");
  EXPECT_EQ(TPartArchive(dir / "c.cbz").PageList().size(), 0u);
}
