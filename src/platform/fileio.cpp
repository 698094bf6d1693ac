#include "platform/fileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/codepage.h"

namespace platform {
namespace {

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

[[noreturn]] void Fail(int error, const std::string& path, const char* what) {
  // "无法写入文件“X”：没有权限"
  throw FileError(error, path, std::string(what) + "“" + PathForMessage(path) + "”：" + FileErrorText(error));
}

bool WriteAll(int fd, const char* p, size_t left) {
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// Tests end the process at a chosen step of a write, as a kill or a power cut
// would: QVX_TEST_KILL_WRITE_AT=created|half|written|renamed.
void KillPoint(const char* step) {
  const char* at = std::getenv("QVX_TEST_KILL_WRITE_AT");
  if (at && std::strcmp(at, step) == 0) raise(SIGKILL);
}

// Where a write to `path` lands: the file a link at `path` leads to (links
// followed hop by hop, a relative one from its own folder), so that the link
// stays and its target sees the change. A path that is no link is itself.
std::string WriteTarget(const std::string& path) {
  std::string at = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t n = readlink(at.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) return at;
    target.resize(static_cast<size_t>(n));
    at = target[0] == '/' ? target : FolderOf(at) + "/" + target;
  }
  return at;  // links in a loop: written where the hops stopped
}

}  // namespace

std::string FileErrorText(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return "没有权限";
    case EROFS:
      return "文件系统只读";
    case ENOSPC:
      return "磁盘空间不足";
    case EDQUOT:
      return "超出磁盘配额";
    case EISDIR:
      return "同名的文件夹已存在";
    case ENOTDIR:
      return "路径中的文件夹是一个文件";
    case ENOENT:
      return "文件或文件夹不存在";
    case ENAMETOOLONG:
      return "文件名过长";
    case EMFILE:
    case ENFILE:
      return "打开的文件过多";
    case EFBIG:
      return "文件过大";
    case ELOOP:
      return "符号链接过多";
    case EIO:
      return "读写设备出错";
    case ENOMEM:
      return "内存不足";
    default:
      return "系统错误" + std::to_string(error);
  }
}

std::string PathForMessage(const std::string& path) {
  // Names on disk are UTF-8; a name that is not is shown as it stands.
  return IsValidUtf8(path) ? Utf8ToGbk(path) : path;
}

ReadResult ReadFileBounded(const std::string& path, uint64_t limit, std::string& bytes, int* error) {
  auto fail = [&](ReadResult r, int e) {
    if (error) *error = e;
    return r;
  };
  // Without a writer, opening a pipe would wait for ever: O_NONBLOCK makes it
  // open at once (and is refused below); a regular file reads as before.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    int e = errno;
    return fail(e == ENOENT || e == ENOTDIR ? ReadResult::Missing : e == EISDIR ? ReadResult::NotAFile : ReadResult::Failed, e);
  }
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  struct stat st;
  if (fstat(fd, &st) != 0) return fail(ReadResult::Failed, errno);
  if (!S_ISREG(st.st_mode)) return fail(ReadResult::NotAFile, EISDIR);
  if (static_cast<uint64_t>(st.st_size) > limit) return fail(ReadResult::TooLarge, EFBIG);
  std::string out;
  out.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  for (;;) {
    if (got == out.size()) {
      // The file may have grown since fstat: read on, within the limit.
      if (out.size() >= limit) {
        char probe;
        ssize_t n = read(fd, &probe, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(ReadResult::Failed, errno);
        if (n > 0) return fail(ReadResult::TooLarge, EFBIG);
        break;
      }
      out.resize(static_cast<size_t>(std::min<uint64_t>(limit, out.size() + 4096)));
    }
    ssize_t n = read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(ReadResult::Failed, errno);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  out.resize(got);
  bytes = std::move(out);
  if (error) *error = 0;
  return ReadResult::Read;
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  return ReadFileBounded(path, kMaxTextFileSize, bytes) == ReadResult::Read;
}

void WriteFileAtomically(const std::string& link_or_path, const std::string& bytes, unsigned mode,
                         Durability durability) {
  const std::string path = WriteTarget(link_or_path);
  std::string tmp = path + kTemporaryMark + "XXXXXX";
  int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) {
    int e = errno;
    // A folder where the file should be is the clearer cause.
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) Fail(EISDIR, path, "无法写入文件");
    Fail(e, FolderOf(path), "无法在文件夹中创建文件");
  }
  auto abandon = [&](int e) {
    close(fd);
    unlink(tmp.c_str());
    Fail(e, path, "无法写入文件");
  };
  KillPoint("created");
  const size_t half = bytes.size() / 2;
  if (!WriteAll(fd, bytes.data(), half)) abandon(errno);
  KillPoint("half");
  if (!WriteAll(fd, bytes.data() + half, bytes.size() - half)) abandon(errno);
  KillPoint("written");
  if (fchmod(fd, static_cast<mode_t>(mode)) != 0) abandon(errno);
  if (durability == Durability::Synced && fsync(fd) != 0) abandon(errno);
  if (close(fd) != 0) {
    int e = errno;
    unlink(tmp.c_str());
    Fail(e, path, "无法写入文件");
  }
  if (rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    unlink(tmp.c_str());
    Fail(e, path, "无法替换文件");
  }
  KillPoint("renamed");
  if (durability == Durability::Synced) {
    // The rename itself reaches the disk with the folder.
    int dir = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      fsync(dir);
      close(dir);
    }
  }
}

}  // namespace platform
