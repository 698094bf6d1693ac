#pragma once
// Whole-file reads with a size limit and atomic writes: the one home of file
// writing for the ini files, the stores, the picture cache and the update
// download. Failures carry the system's error number and a Chinese (GBK)
// message that names the file and the cause.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace platform {

class FileError : public std::runtime_error {
 public:
  // `message` is GBK and is what what() answers.
  FileError(int error, std::string path, const std::string& message)
      : std::runtime_error(message), Error(error), Path(std::move(path)) {}
  int Error;         // errno of the failed call
  std::string Path;  // the file (or folder) it concerned, as the file system spells it
};

// The cause of `error` (an errno value) in Chinese, GBK: "没有权限", "磁盘空间不足", ...
std::string FileErrorText(int error);
// A path as the file system spells it (UTF-8 as a rule), as GBK for a message.
std::string PathForMessage(const std::string& path);

enum class ReadResult {
  Read,      // `bytes` holds the whole file
  Missing,   // no such file (or a folder of the path is missing)
  NotAFile,  // a folder or something else that is not a regular file
  TooLarge,  // larger than the limit; nothing was read
  Failed,    // it could not be opened or read (`error` says why)
};
// Reads the regular file at `path` whole when it holds at most `limit` bytes.
// `error`, when given, receives the errno of a failure (EISDIR for NotAFile,
// EFBIG for TooLarge).
ReadResult ReadFileBounded(const std::string& path, uint64_t limit, std::string& bytes, int* error = nullptr);

// A read limit for the small text files the program keeps (settings, stores,
// version lists, the DNS preload): far above any real one, far below memory.
inline constexpr uint64_t kMaxTextFileSize = 64ull << 20;
// ReadFileBounded with kMaxTextFileSize; false for anything but Read.
bool ReadWholeFile(const std::string& path, std::string& bytes);

// Part of the name of each temporary file that WriteFileAtomically makes beside
// its target ("NAME.tmp-XXXXXX"), so that one a crash left behind can be known.
inline constexpr char kTemporaryMark[] = ".tmp-";

enum class Durability {
  Synced,       // flushed to the disk before the rename (settings, stores, updates)
  Replaceable,  // not flushed: a copy of something that can be fetched again; after
                // a crash the file may be old, missing or empty, never a mix
};
// Writes `bytes` to `path` through a temporary file in the same folder, renamed
// over the target, so a reader sees the old file or the new one. Raises FileError
// on failure, leaving any previous file whole and no temporary behind. A `path`
// that is a link is written through: the file it leads to is replaced (its
// temporary beside it), and the link stays.
void WriteFileAtomically(const std::string& path, const std::string& bytes, unsigned mode = 0644,
                         Durability durability = Durability::Synced);

}  // namespace platform
