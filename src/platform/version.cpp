/*
 * Reads a named section out of a little-endian ELF file and returns its bytes as text, up to the
 * first zero byte. ReadVersionStamp checks the magic, byte order and class, then hands off to
 * FindStamp, which is built for either the 32-bit or the 64-bit header types. FindStamp reads the
 * section headers, then the section-name table, then the matching section, all through ReadAt.
 * Every failure gives the empty text.
 */
#include "platform/version.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace platform {
namespace {

// Reads `size` bytes at `offset`; false when the file is shorter.
bool ReadAt(std::ifstream& in, uint64_t offset, void* out, size_t size) {
  // A short read earlier sets eof and fail, and with those set seekg would fail too, so the flags
  // are cleared first.
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset));
  if (!in) return false;
  in.read(static_cast<char*>(out), static_cast<std::streamsize>(size));
  return static_cast<size_t>(in.gcount()) == size;
}

template <typename Ehdr, typename Shdr>
std::string FindStamp(std::ifstream& in) {
  constexpr uint64_t kMaxSection = 1 << 16;  // a version text is short
  Ehdr eh;
  if (!ReadAt(in, 0, &eh, sizeof eh)) return {};
  // The header table is read as one array of Shdr, so each entry must be exactly that size, and
  // the name-table index must fall inside it.
  if (eh.e_shentsize != sizeof(Shdr) || eh.e_shnum == 0 || eh.e_shstrndx >= eh.e_shnum) return {};
  std::vector<Shdr> sections(eh.e_shnum);
  if (!ReadAt(in, eh.e_shoff, sections.data(), sizeof(Shdr) * sections.size())) return {};
  const Shdr& strtab = sections[eh.e_shstrndx];
  if (strtab.sh_size == 0 || strtab.sh_size > (1u << 24)) return {};
  // The extra zero byte lets strcmp stop inside the buffer even when the last name in the table
  // has no terminator.
  std::vector<char> names(strtab.sh_size + 1, 0);
  if (!ReadAt(in, strtab.sh_offset, names.data(), strtab.sh_size)) return {};
  for (const Shdr& s : sections) {
    if (s.sh_name >= strtab.sh_size || std::strcmp(&names[s.sh_name], kVersionSection) != 0) continue;
    // Only the first section with the name counts; a SHT_NOBITS section has no bytes in the file.
    if (s.sh_type == SHT_NOBITS || s.sh_size == 0 || s.sh_size > kMaxSection) return {};
    std::vector<char> data(s.sh_size + 1, 0);
    if (!ReadAt(in, s.sh_offset, data.data(), s.sh_size)) return {};
    return std::string(data.data());
  }
  return {};
}

}  // namespace

std::string ReadVersionStamp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  unsigned char ident[EI_NIDENT];
  if (!ReadAt(in, 0, ident, sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) return {};
  // Header fields are copied into the structs as raw bytes, so only little-endian files are
  // accepted.
  if (ident[EI_DATA] != ELFDATA2LSB) return {};
  if (ident[EI_CLASS] == ELFCLASS64) return FindStamp<Elf64_Ehdr, Elf64_Shdr>(in);
  if (ident[EI_CLASS] == ELFCLASS32) return FindStamp<Elf32_Ehdr, Elf32_Shdr>(in);
  return {};
}

}  // namespace platform
