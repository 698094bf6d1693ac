#pragma once
// A backup of what the reader keeps: one XML file holding both stores, each as
// its own file writes it (without its declaration), under one root:
//
//   <?xml version="1.0" encoding="utf-8"?>
//   <QuillvexBackup>
//   <Favorites>
//     <CTBookList BookName="..." BookAuthor="..." BookUrl="..."/>
//   </Favorites>
//   <History>
//     <CTChaptersList ChaptersName="..." ChaptersUrl="..."/>
//   </History>
//   </QuillvexBackup>
//
// GBK bytes and CR LF, as the stores' files. Importing merges by address: what
// the folder holds stays, nothing is added twice.
#include <string>

#include "userdata/favorites.h"
#include "userdata/history.h"

inline constexpr char kBackupRoot[] = "QuillvexBackup";

std::string BackupXml(const TCTFavoritesList& favorites, const TCTHistory& history);
// Writes the backup file atomically; raises with the message on failure.
void ExportStores(const std::string& file, const TCTFavoritesList& favorites, const TCTHistory& history);

struct TImportCounts {
  int Favorites = 0, History = 0;  // added
  int SameName = 0;                // left out: another favourite or entry has that name
};
// Adds what the backup holds and the stores do not (by address). A file that
// cannot be read, or is not a backup, raises the message for the user before
// anything is changed. The caller saves the stores.
TImportCounts ImportStores(const std::string& file, TCTFavoritesList& favorites, TCTHistory& history);
