/*
 * Decides where chapter downloads live and recognises them again by the chapter address stored in
 * their ComicInfo.xml. PlacesFromConfig and SettingsFromConfig read Config.ini. ChapterFile picks
 * a safe file name, consulting ChapterAt to tell a chapter's own earlier download or part from
 * another chapter's. TDownloadIndex caches, per path, the address and title found in each finished
 * download, and every query rescans the book folders under its mutex before answering.
 */
#include "downloads/downloadplaces.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "common/helpers.h"
#include "downloads/downloadedchapter.h"
#include "downloads/partarchive.h"
#include "downloads/safename.h"
#include "platform/codepage.h"
#include "platform/folders.h"
#include "platform/inifile.h"

namespace downloads {
namespace {

const char kCbz[] = ".cbz";

// lstat does not follow links, so a dangling symbolic link still counts as a taken name.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace

TDownloadPlaces PlacesFromConfig() {
  platform::IniFile ini(platform::InProgramFolder("Config.ini"));
  TDownloadPlaces places;
  std::string folder = platform::GbkToUtf8(TrimText(ini.ReadString("set", "DownloadFolder", "")));
  // An empty setting uses Downloads/ in the program folder, a relative one such as "Comics" is
  // joined to the program folder, and a trailing '/' is always ensured so paths can be built by
  // plain concatenation.
  if (folder.empty()) folder = platform::InProgramFolder("Downloads/");
  else if (folder[0] != '/') folder = platform::ProgramFolder() + folder;
  if (folder.back() != '/') folder += '/';
  places.Folder = folder;
  places.Format = SameTextAscii(TrimText(ini.ReadString("set", "DownloadFormat", "cbz")), "folder")
                      ? TDownloadFormat::Folder
                      : TDownloadFormat::Cbz;
  return places;
}

TDownloadSettings SettingsFromConfig(const std::string& site_root) {
  const platform::IniFile ini(platform::InProgramFolder("Config.ini"));
  TDownloadSettings s;
  s.SiteRoot = site_root;
  // Out-of-range values are pulled into range: 0 connections becomes 1 and 40 becomes 16; the
  // retry wait is held between 0 and 600000 ms.
  s.Connections = std::clamp(ini.ReadInteger("set", "DownloadConnections", 3), 1, 16);
  s.FirstWait = std::chrono::milliseconds(std::clamp(ini.ReadInteger("set", "DownloadRetryWait", 2000), 0, 600000));
  return s;
}

std::string QueueFile() { return platform::InProgramFolder("Downloads/queue"); }

std::string ChapterAt(const std::string& path, TDownloadFormat format) {
  TComicInfo info;
  // A finished file or folder is asked for its description; only when nothing lies at `path` is
  // the part at "<path>.part" consulted. Empty means neither names a chapter.
  if (Exists(path)) return ReadComicInfoOf(path, info) ? info.Web : "";
  return PartChapterUrl(path + ".part", format);
}

std::string ChapterFile(const TDownloadPlaces& places, const std::string& book_name, const std::string& chapter_name,
                        const std::string& chapter_url, const std::function<bool(const std::string&)>& held) {
  const std::string book = platform::GbkToUtf8(SafeFileName(book_name)) + "/";
  const std::string extension = places.Format == TDownloadFormat::Cbz ? kCbz : "";
  // A candidate is taken when `held` claims it or when a file or part already there belongs to a
  // different address. A name holding this chapter's own download counts as free, so queuing a
  // chapter again reuses its earlier file.
  const std::string name = UniqueName(SafeFileName(chapter_name), [&](const std::string& candidate) {
    const std::string relative = book + platform::GbkToUtf8(candidate) + extension;
    if (held && held(relative)) return true;
    const std::string path = places.Folder + relative;
    if (!Exists(path) && !Exists(path + ".part")) return false;
    return ChapterAt(path, places.Format) != chapter_url;
  });
  return book + platform::GbkToUtf8(name) + extension;
}

std::string TDownloadIndex::Find(const std::string& chapter_url) {
  std::lock_guard lock(mutex_);
  Refresh();
  for (const auto& [path, known] : known_)
    if (!chapter_url.empty() && known.chapter_url == chapter_url) return path;
  return "";
}

std::set<std::string> TDownloadIndex::Chapters() {
  std::lock_guard lock(mutex_);
  Refresh();
  std::set<std::string> chapters;
  for (const auto& [path, known] : known_)
    if (!known.chapter_url.empty()) chapters.insert(known.chapter_url);
  return chapters;
}

std::vector<std::pair<std::string, std::string>> TDownloadIndex::ChaptersBeside(const std::string& chapter_url) {
  std::lock_guard lock(mutex_);
  Refresh();
  std::string folder;
  for (const auto& [path, known] : known_)
    if (!chapter_url.empty() && known.chapter_url == chapter_url) folder = std::filesystem::path(path).parent_path();
  std::vector<std::pair<std::string, std::string>> chapters;
  if (folder.empty()) return chapters;
  for (const auto& [path, known] : known_)  // a map: in file name order
    if (!known.chapter_url.empty() && std::filesystem::path(path).parent_path() == folder)
      chapters.emplace_back(known.title, known.chapter_url);
  return chapters;
}

// One folder per book, a CBZ (or a folder of pictures) per chapter; parts and
// temporaries are not downloads yet.
void TDownloadIndex::Refresh() {
  // known_ is rebuilt from scratch on each call, so downloads deleted since the last call drop
  // out, while unchanged ones are carried over without reopening them.
  std::map<std::string, Known> now;
  std::error_code ec;
  for (const auto& book : std::filesystem::directory_iterator(folder_, ec)) {
    if (!book.is_directory(ec)) continue;
    for (const auto& item : std::filesystem::directory_iterator(book.path(), ec)) {
      const std::string path = item.path().string();
      const std::string name = item.path().filename().string();
      const bool folder = item.is_directory(ec);
      const bool cbz = !folder && name.size() > 4 && SameTextAscii(name.substr(name.size() - 4), kCbz);
      // Only folders and names ending in ".cbz" (any case, longer than the extension alone) are
      // kept, and anything ending in ".part" is skipped.
      if ((!folder && !cbz) || name.ends_with(".part")) continue;
      struct stat st;
      if (stat(path.c_str(), &st) != 0) continue;
      // Nanoseconds of modification time plus seven times the size: mtime 10 s 5 ns and 100 bytes
      // give 10,000,000,705. A different stamp forces the description to be read again.
      const long long stamp = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec + st.st_size * 7;
      auto old = known_.find(path);
      if (old != known_.end() && old->second.stamp == stamp) {
        now.emplace(path, old->second);
        continue;
      }
      TComicInfo info;  // one without a description is remembered too, and not read again
      const bool described = ReadComicInfoOf(path, info);
      now.emplace(path, Known{stamp, described ? info.Web : "", described ? info.Title : ""});
    }
  }
  known_ = std::move(now);
}

}  // namespace downloads
