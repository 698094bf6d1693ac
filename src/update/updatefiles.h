#pragma once
// The files that Quillvex and Patchmule share in the program folder. Nothing
// passes between the two programs in memory: these files, their order of
// writing and the lock are the whole hand-over.

// "FileVer": the installed version of every applied file (Patchmule writes it).
inline constexpr char kInstalledList[] = "Update.ini";
// A fresh copy of the server's "Update.ini", only during one comparison.
inline constexpr char kOfferedList[] = "NewList.ini";
// The folder downloads wait in, and the list of them: name and the version each
// was downloaded at (Quillvex adds, Patchmule removes each one it installed).
inline constexpr char kUpdateFolder[] = "Update";
inline constexpr char kWaitingList[] = "Update/Renewal.Ini";
// Section "Files": where a file goes, relative to the program folder.
inline constexpr char kTargetList[] = "UpdateFiles.ini";
// The last failed update: its reason, the files and versions that failed and how
// often (Patchmule, or Quillvex when Patchmule cannot start, writes it; Quillvex
// tells it once). It stays when the rest of "Update" is cleared.
inline constexpr char kFailureRecord[] = "Update/UpdateFailed.ini";
// Held (flock) by Patchmule from its start until its outcome is written, and by
// Quillvex's start-up while it ends a Patchmule left over and finishes an
// interrupted package: whoever holds it may change the program files.
inline constexpr char kUpdateLock[] = "Patchmule.lock";

// The names no update may bring (compared ignoring letter case): the files the
// programs themselves write while updating (the version lists, the waiting
// list, the failure record, the lock) and the user's own files. "set.ini" and
// "UpdateFiles.ini" are the publisher's: an update may bring them.
inline constexpr const char* kReservedNames[] = {
    "Renewal.Ini", "Update.ini", "NewList.ini", "UpdateFailed.ini", "Patchmule.lock",
    "Config.ini", "MyFavorites.xml", "MyHistory.xml",
};
// Nor any name that starts like the programs' own folders: Patchmule's staging
// folders and Quillvex's private folder.
inline constexpr const char* kReservedPrefixes[] = {".patchmule-staging-", ".quillvex-"};
