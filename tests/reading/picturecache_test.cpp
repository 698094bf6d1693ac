// The picture cache on real files: records checked on reading, the size cap,
// the index, several threads, reopening.
#include "reading/picturecache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "tempdir.h"

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

std::string Picture(int n, size_t size = 1000) {
  std::string bytes(size, static_cast<char>('a' + n % 26));
  bytes.replace(0, std::to_string(n).size(), std::to_string(n));
  return bytes;
}

std::string Url(int n) { return "http://127.0.0.1/pic/1/1/" + std::to_string(n) + ".jpg"; }

// The names of the files in the cache's folder.
std::vector<std::string> Files(const std::string& folder) {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

uint64_t BytesOnDisk(const std::string& folder) {
  uint64_t total = 0;
  for (auto& e : fs::directory_iterator(folder))
    if (e.path().extension() == ".rec") total += e.file_size();
  return total;
}

size_t RecordFiles(const std::string& folder) {
  size_t n = 0;
  for (auto& e : fs::directory_iterator(folder)) n += e.path().extension() == ".rec";
  return n;
}

class PictureCacheTest : public ::testing::Test {
 protected:
  std::string folder() const { return dir_ / "cache/pictures/"; }
  testsupport::TempDir dir_;
};

}  // namespace

TEST_F(PictureCacheTest, KeepsPicturesAddressesAndPageListsAcrossReopening) {
  // Hostile addresses: none of them may reach a file name.
  const std::vector<std::string> addresses = {Url(1), "../../etc/passwd", "a/b\nc\td", std::string(5000, 'x'),
                                              std::string("\0\xff/..", sizeof "\0\xff/.." - 1)};
  const std::vector<TCachedPage> pages = {
      {"第1页", "http://h/page/1/1/1.html"}, {"第2页", "http://h/page/1/1/2.html"}, {"", ""}};
  {
    TPictureCache cache(folder(), 1 << 20);
    for (size_t i = 0; i < addresses.size(); ++i) ASSERT_TRUE(cache.StorePicture(addresses[i], Picture(int(i))));
    ASSERT_TRUE(cache.StorePictureUrl("http://h/page/1/1/1.html", Url(1)));
    ASSERT_TRUE(cache.StorePageList("http://h/comic/1/1.html", pages));
    ASSERT_TRUE(cache.StorePageList("http://h/comic/1/2.html", {}));
    EXPECT_EQ(cache.Count(), addresses.size() + 3);
  }
  for (const std::string& name : Files(folder()))
    EXPECT_TRUE(name == "index" || (name.size() == 68 && name.substr(64) == ".rec")) << name;

  TPictureCache cache(folder(), 1 << 20);
  EXPECT_EQ(cache.Count(), addresses.size() + 3);
  EXPECT_EQ(cache.SizeBytes(), BytesOnDisk(folder()));
  for (size_t i = 0; i < addresses.size(); ++i) EXPECT_EQ(cache.FindPicture(addresses[i]), Picture(int(i))) << i;
  EXPECT_EQ(cache.FindPictureUrl("http://h/page/1/1/1.html"), Url(1));
  EXPECT_EQ(cache.FindPageList("http://h/comic/1/1.html"), pages);
  EXPECT_EQ(cache.FindPageList("http://h/comic/1/2.html"), std::vector<TCachedPage>{});
  // The kinds of record never answer for one another.
  EXPECT_FALSE(cache.FindPicture("http://h/page/1/1/1.html"));
  EXPECT_FALSE(cache.FindPictureUrl(Url(1)));
  EXPECT_FALSE(cache.FindPageList(Url(1)));
}

TEST_F(PictureCacheTest, ADamagedRecordIsRemovedAndMissed) {
  // Each row spoils the record of Url(1); an empty `apply` puts another
  // address's valid record (right size, wrong key) in its place. The file is
  // renamed into place whole, so what a crash can leave is a record that is
  // missing, empty or cut short; its length and key show that.
  struct Damage {
    const char* what;
    std::function<void(std::string& bytes)> apply;
  };
  const std::vector<Damage> damages = {
      {"truncated", [](std::string& b) { b.resize(b.size() - 100); }},
      {"cut inside the head", [](std::string& b) { b.resize(12); }},
      {"empty", [](std::string& b) { b.clear(); }},
      {"a byte of the length flipped", [](std::string& b) { b[b.size() - 1005] ^= 1; }},
      {"a byte of the key flipped", [](std::string& b) { b[14] ^= 1; }},
      {"longer than it says", [](std::string& b) { b += "tail"; }},
      {"a key length past the end", [](std::string& b) { b[13] = '\x7f'; }},
      {"another address's record", {}},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    TPictureCache cache(folder(), 1 << 20);
    cache.Clear();
    ASSERT_TRUE(cache.StorePicture(Url(1), Picture(1)));
    ASSERT_TRUE(cache.StorePicture(Url(2), Picture(2)));
    std::string bytes = ReadFile(cache.PicturePath(Url(1)));
    if (d.apply) {
      d.apply(bytes);
    } else {
      ASSERT_TRUE(cache.StorePicture(Url(3), Picture(1)));
      bytes = ReadFile(cache.PicturePath(Url(3)));
    }
    WriteFile(cache.PicturePath(Url(1)), bytes);
    const size_t count = cache.Count();
    EXPECT_FALSE(cache.FindPicture(Url(1)));
    EXPECT_FALSE(fs::exists(cache.PicturePath(Url(1))));
    EXPECT_EQ(cache.Count(), count - 1);
    EXPECT_EQ(cache.SizeBytes(), BytesOnDisk(folder()));
    EXPECT_EQ(cache.FindPicture(Url(2)), Picture(2));  // the others stay
    // Fetched again and stored again.
    ASSERT_TRUE(cache.StorePicture(Url(1), Picture(1)));
    EXPECT_EQ(cache.FindPicture(Url(1)), Picture(1));
  }
}

// Records written before the cache dropped its checksum still read, and the
// checksum they carry is still checked.
TEST_F(PictureCacheTest, RecordsOfTheFirstFormatStillReadAndAreChecked) {
  auto first_format = [](const std::string& key, const std::string& bytes) {
    std::string out = "QVXCACHE1\n";
    for (int i = 0; i < 4; ++i) out += static_cast<char>((key.size() >> (8 * i)) & 0xff);
    out += key;
    for (int i = 0; i < 8; ++i) out += static_cast<char>((uint64_t{bytes.size()} >> (8 * i)) & 0xff);
    return out + cacherecord::Sha256(bytes) + bytes;
  };
  std::string spoilt = first_format("P" + Url(2), Picture(2));
  spoilt[spoilt.size() - 7] ^= 0x20;  // a byte of the picture
  {
    TPictureCache cache(folder(), 1 << 20);
    WriteFile(cache.PicturePath(Url(1)), first_format("P" + Url(1), Picture(1)));
    WriteFile(cache.PicturePath(Url(2)), spoilt);
  }
  TPictureCache cache(folder(), 1 << 20);
  EXPECT_EQ(cache.Count(), 2u);
  EXPECT_EQ(cache.FindPicture(Url(1)), Picture(1));
  EXPECT_FALSE(cache.FindPicture(Url(2)));
  EXPECT_FALSE(fs::exists(cache.PicturePath(Url(2))));
  EXPECT_EQ(cache.Count(), 1u);
  // Stored again, a record takes the present format.
  ASSERT_TRUE(cache.StorePicture(Url(1), Picture(1)));
  EXPECT_EQ(ReadFile(cache.PicturePath(Url(1))).substr(0, 10), "QVXCACHE2\n");
  EXPECT_EQ(cache.FindPicture(Url(1)), Picture(1));
}

TEST_F(PictureCacheTest, TheCapRemovesTheLeastRecentlyUsedFirst) {
  const uint64_t record = [&] {
    TPictureCache probe(dir_ / "probe", 1 << 20);
    probe.StorePicture(Url(0), Picture(0));
    return probe.SizeBytes();
  }();
  {
    TPictureCache cache(folder(), 5 * record);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(cache.StorePicture(Url(i), Picture(i)));
    EXPECT_EQ(cache.SizeBytes(), 5 * record);
    ASSERT_TRUE(cache.FindPicture(Url(0)));  // now the most recently used
    for (int i = 5; i < 8; ++i) {
      ASSERT_TRUE(cache.StorePicture(Url(i), Picture(i)));
      EXPECT_LE(cache.SizeBytes(), cache.Capacity());
      EXPECT_EQ(RecordFiles(folder()), 5u);
    }
    // 1, 2 and 3 were the oldest; 0 was used again.
    for (int i : {1, 2, 3}) EXPECT_FALSE(cache.FindPicture(Url(i))) << i;
    for (int i : {0, 4, 5, 6, 7}) EXPECT_TRUE(cache.FindPicture(Url(i))) << i;
    // A picture larger than the whole cache is not kept: it would push out all else.
    EXPECT_FALSE(cache.StorePicture(Url(50), Picture(50, 6 * record)));
    EXPECT_EQ(cache.Count(), 5u);
  }
  {
    // The order of use outlives the object: 0 was used before 4..7 above.
    TPictureCache cache(folder(), 5 * record);
    ASSERT_TRUE(cache.StorePicture(Url(8), Picture(8)));
    EXPECT_FALSE(cache.FindPicture(Url(0)));
    EXPECT_TRUE(cache.FindPicture(Url(4)));
    // A smaller cap takes effect at once, oldest first.
    cache.SetCapacity(2 * record);
    EXPECT_EQ(cache.Count(), 2u);
    EXPECT_TRUE(cache.FindPicture(Url(4)));
    EXPECT_TRUE(cache.FindPicture(Url(8)));
  }
  {
    TPictureCache off(folder(), 0);  // a cap of 0 keeps nothing
    EXPECT_EQ(RecordFiles(folder()), 0u);
    EXPECT_FALSE(off.StorePicture(Url(1), Picture(1)));
    EXPECT_EQ(RecordFiles(folder()), 0u);
  }
}

TEST_F(PictureCacheTest, ADamagedIndexOrLeftoversLoseNothing) {
  {
    TPictureCache cache(folder(), 1 << 20);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(cache.StorePicture(Url(i), Picture(i)));
  }
  const std::vector<std::string> indexes = {
      std::string("\0\xff\xfe garbage\n\n\n", sizeof "\0\xff\xfe garbage\n\n\n" - 1),
      "QVXINDEX1\nzzzz 1\n" + std::string(64, 'a') + ".rec 18446744073709551616\n../x 5\n \n",
      "QVXINDEX1\n" + std::string(100000, '9'),
      "",
  };
  for (const std::string& index : indexes) {
    WriteFile(folder() + "index", index);
    WriteFile(folder() + std::string(64, 'b') + ".rec.tmp-abcdef", "half a record");  // a write cut short
    WriteFile(folder() + "notes.txt", "not ours");
    TPictureCache cache(folder(), 1 << 20);
    EXPECT_EQ(cache.Count(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(cache.FindPicture(Url(i)), Picture(i));
    EXPECT_FALSE(fs::exists(folder() + std::string(64, 'b') + ".rec.tmp-abcdef"));
    EXPECT_TRUE(fs::exists(folder() + "notes.txt"));
  }
}

TEST_F(PictureCacheTest, ThreadsStoringAndReadingAtOnceKeepTheBooks) {
  const uint64_t cap = 40 * 1100;
  TPictureCache cache(folder(), cap);
  auto work = [&](int first) {
    for (int i = 0; i < 120; ++i) {
      const int n = first + i % 60;  // both threads also store the same addresses
      cache.StorePicture(Url(n), Picture(n));
      if (auto got = cache.FindPicture(Url(n - 3))) {
        EXPECT_EQ(*got, Picture(n - 3));
      }
    }
  };
  std::thread a(work, 0), b(work, 30);
  a.join();
  b.join();
  EXPECT_LE(cache.SizeBytes(), cap);
  EXPECT_EQ(cache.SizeBytes(), BytesOnDisk(folder()));
  EXPECT_EQ(cache.Count(), RecordFiles(folder()));
  for (int n = 0; n < 90; ++n)
    if (auto got = cache.FindPicture(Url(n))) {
      EXPECT_EQ(*got, Picture(n));
    }
}

TEST_F(PictureCacheTest, ClearEmptiesTheFolderAlsoForAnotherCacheObject) {
  TPictureCache reading(folder(), 1 << 20);
  ASSERT_TRUE(reading.StorePicture(Url(1), Picture(1)));
  ASSERT_TRUE(reading.StorePageList("http://h/comic/1/1.html", {{"第1页", "u"}}));
  reading.Flush();
  EXPECT_TRUE(TPictureCache(folder(), 1 << 20).Clear());  // as the settings dialog does
  EXPECT_EQ(RecordFiles(folder()), 0u);
  EXPECT_FALSE(fs::exists(folder() + "index"));
  // The object that was reading misses and keeps its books right.
  EXPECT_FALSE(reading.FindPicture(Url(1)));
  EXPECT_FALSE(reading.FindPageList("http://h/comic/1/1.html"));
  EXPECT_EQ(reading.SizeBytes(), 0u);
  reading.Clear();
  EXPECT_EQ(reading.Count(), 0u);
  ASSERT_TRUE(reading.StorePicture(Url(2), Picture(2)));
  EXPECT_EQ(reading.FindPicture(Url(2)), Picture(2));
}

// A record that cannot be removed (here a folder in a record's place, which even
// root cannot unlink) makes Clear say so instead of reporting an empty cache.
TEST_F(PictureCacheTest, ClearSaysWhenARecordStays) {
  TPictureCache cache(folder(), 1 << 20);
  ASSERT_TRUE(cache.StorePicture(Url(1), Picture(1)));
  fs::create_directories(folder() + std::string(64, 'a') + ".rec/x");
  EXPECT_FALSE(cache.Clear());
  EXPECT_FALSE(cache.FindPicture(Url(1)));
}

TEST_F(PictureCacheTest, AFolderThatCannotBeWrittenOnlyMisses) {
  // A file where the folder should be (root ignores modes, so no chmod).
  WriteFile(dir_ / "cache", "a file");
  TPictureCache cache(folder(), 1 << 20);
  EXPECT_FALSE(cache.StorePicture(Url(1), Picture(1)));
  EXPECT_FALSE(cache.StorePageList("http://h/comic/1/1.html", {}));
  EXPECT_FALSE(cache.FindPicture(Url(1)));
  EXPECT_EQ(cache.Count(), 0u);
  EXPECT_EQ(cache.SizeBytes(), 0u);
  cache.Clear();
  cache.Flush();
  EXPECT_EQ(ReadFile(dir_ / "cache"), "a file");
}
