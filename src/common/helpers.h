#pragma once
// System and text helpers shared by both programs. Texts are GBK bytes; positions
// count bytes from 1 and 0 means "not found".
#include <string>
#include <vector>

// The program folder, ending with "/".
std::string GetAppPath();
// The version text stamped into the executable at `path`; empty when it has none.
std::string GetFileVersionText(const std::string& path);
// Deletes the folder and all it holds; true when it existed and is gone.
bool DeleteFolder(const std::string& path);
// Terminates every other process whose executable is `path` (letter case ignored).
void KillProcessByPath(const std::string& path);

// Fills `list` with the fields between the delimiters, trimmed of bytes <= 32.
void SplitText(const std::string& text, const std::string& delimiter, std::vector<std::string>& list);
// Left and right of the first `ch`, both trimmed; right is empty when `ch` is absent.
void SplitPair(const std::string& text, char ch, std::string& left, std::string& right);
// `text` with the first occurrence of `pattern` replaced; an empty pattern is never found.
std::string ReplaceFirst(const std::string& text, const std::string& pattern, const std::string& replacement);
// The earlier of two search results, ignoring one that equals `not_found`.
int FirstFoundPos(int a, int b, int not_found);

// A whole decimal integer in the 32-bit range (an optional sign, digits, nothing
// else); false for anything else, so nothing ever overflows.
bool TryStrToInt(const std::string& text, int& out);
// TryStrToInt, or `def`.
int StrToIntDef(const std::string& text, int def);

// Removes every byte <= 32 from both ends.
std::string TrimText(const std::string& text);
// ASCII letters mapped to lower or upper case; every other byte is kept, so the
// maps suit keywords, names and addresses (they can touch a GBK trail byte).
std::string LowerAscii(std::string text);
std::string UpperAscii(std::string text);
bool SameTextAscii(const std::string& a, const std::string& b);
