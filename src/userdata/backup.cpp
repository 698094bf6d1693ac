/*
 * Writes and reads the combined backup: BackupXml strips each store's declaration line and wraps
 * both bodies in one root, ExportStores writes that atomically, and ImportStores reads it back,
 * checks both sections and merges their rows into the stores.
 */
#include "userdata/backup.h"

#include "common/exception.h"
#include "platform/fileio.h"

namespace {

// A store's file without its declaration line.
std::string Body(const std::string& xml) { return xml.substr(xml.find("\r\n") + 2); }

}  // namespace

std::string BackupXml(const TCTFavoritesList& favorites, const TCTHistory& history) {
  return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<") + kBackupRoot + ">\r\n" +
         Body(favorites.XmlText()) + Body(history.XmlText()) + "</" + kBackupRoot + ">\r\n";
}

void ExportStores(const std::string& file, const TCTFavoritesList& favorites, const TCTHistory& history) {
  try {
    // Any write error is rethrown as an Exception naming the file.
    platform::WriteFileAtomically(file, BackupXml(favorites, history));
  } catch (const std::exception& e) {
    throw Exception("备份文件“" + platform::PathForMessage(file) + "”无法写入（" + e.what() + "）");
  }
}

TImportCounts ImportStores(const std::string& file, TCTFavoritesList& favorites, TCTHistory& history) {
  const std::string name = "备份文件“" + platform::PathForMessage(file) + "”";
  std::string bytes;
  int error = 0;
  // Each read outcome other than Read throws its own message, so nothing below runs on a missing,
  // oversized or unreadable file.
  switch (platform::ReadFileBounded(file, platform::kMaxTextFileSize, bytes, &error)) {
    case platform::ReadResult::Read:
      break;
    case platform::ReadResult::Missing:
      throw Exception(name + "不存在");
    case platform::ReadResult::NotAFile:
      throw Exception(name + "不是普通文件");
    case platform::ReadResult::TooLarge:
      throw Exception(name + "过大，不是收藏和历史的备份");
    case platform::ReadResult::Failed:
      throw Exception(name + "无法读取（" + platform::FileErrorText(error) + "）");
  }
  // sections[0] and sections[1] follow this list's order: Favorites, then History.
  const auto sections = ParseSectionsXml(bytes, kBackupRoot,
                                         {{"Favorites", TCTFavoritesList::kAttributes},
                                          {"History", TCTHistory::kAttributes}});
  for (const StoreRead& s : sections)
    if (s.status == StoreRead::Damaged) throw Exception(name + "无法导入（" + s.reason + "）");
  // One missing section is accepted; only a file with neither is rejected.
  if (sections[0].status == StoreRead::Missing && sections[1].status == StoreRead::Missing)
    throw Exception(name + "中没有收藏，也没有浏览记录");
  TImportCounts counts;
  // Both imports add to the same SameName counter, so it totals the rows left out by either store.
  counts.Favorites = favorites.ImportRows(sections[0].rows, &counts.SameName);
  counts.History = history.ImportRows(sections[1].rows, &counts.SameName);
  return counts;
}
