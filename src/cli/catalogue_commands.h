#pragma once
#include <iosfwd>
#include <string>
#include <vector>

namespace cli {

struct Context {
  std::string site_root;
  std::ostream& out;
  std::ostream& err;
};

int CmdLatest(Context& c, const std::vector<std::string>& args);
int CmdLetter(Context& c, const std::vector<std::string>& args);
int CmdSearch(Context& c, const std::vector<std::string>& args);
int CmdChapters(Context& c, const std::vector<std::string>& args);
int CmdPages(Context& c, const std::vector<std::string>& args);
int CmdPicture(Context& c, const std::vector<std::string>& args);
// download CHAPTER DIR | --cbz CHAPTER FILE.cbz | BOOK [N|N-M|all]
int CmdDownload(Context& c, const std::vector<std::string>& args);
// download CHAPTER DIR: the pictures as loose files.
int DownloadToFolder(Context& c, const std::vector<std::string>& args);
int CmdGet(Context& c, const std::vector<std::string>& args);
int CmdFavorites(Context& c, const std::vector<std::string>& args);
int CmdHistory(Context& c, const std::vector<std::string>& args);
int CmdCheckUpdate(Context& c, const std::vector<std::string>& args);

// GBK text of the system as UTF-8 for the terminal, and back.
std::string Out(const std::string& gbk);
std::string In(const std::string& utf8);
// A GBK text as one field of a record: TAB, CR, LF and backslash written as "\t",
// "\r", "\n" and "\\", so that one record stays one line (still GBK).
std::string EscapeField(const std::string& gbk);
// The same as UTF-8 for the terminal.
inline std::string Field(const std::string& gbk) { return Out(EscapeField(gbk)); }

}  // namespace cli
