#pragma once
// The readers of files take a path: each input is written to a file in a folder
// of this process's own (fuzzers may run side by side), in memory where the
// machine has /dev/shm (saves flush to the disk, which would make runs slow).
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

inline const std::string& FuzzFolder() {
  static const std::string folder = [] {
    char shm[] = "/dev/shm/qvx-fuzz-XXXXXX", tmp[] = "/tmp/qvx-fuzz-XXXXXX";
    const char* made = mkdtemp(shm);
    if (!made) made = mkdtemp(tmp);
    if (!made) abort();
    static std::string remove_at_exit;
    remove_at_exit = made;
    atexit([] { std::filesystem::remove_all(remove_at_exit); });
    return std::string(made) + "/";
  }();
  return folder;
}

// Writes the input to FuzzFolder() + name and answers the path.
inline std::string FuzzFile(const std::string& name, const uint8_t* data, size_t size) {
  const std::string path = FuzzFolder() + name;
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                static_cast<std::streamsize>(size));
  return path;
}
