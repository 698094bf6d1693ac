#pragma once
// Where Patchmule may write and with which mode: every path stays inside the
// program folder, and a file keeps what makes it runnable.
#include <sys/types.h>

#include <string>
#include <vector>

namespace patchmule {

// The executables that live in the program folder.
bool IsProgramName(const std::string& name);

// The mode for a file written at `destination` under the name `name`: the mode of
// the file it replaces, else that of a new file (ModeForNew without a stored mode).
mode_t ModeFor(const std::string& destination, const std::string& name);
// The mode of a new file: the mode stored for it (-1 for none), else 0644; a
// program is executable wherever it is readable.
mode_t ModeForNew(const std::string& name, int stored);

// The components of a relative path ("/" or "\" between them, "." and empty ones
// dropped, so `parts` may end up empty); false when the path is empty, absolute or
// holds "..". With `gbk`, a "\" that is the trail byte of a GBK character is part
// of that character (a UTF-8 text never has such a byte).
bool SplitRelativePath(const std::string& relative, bool gbk, std::vector<std::string>& parts);

// True when `path` lies inside `folder` once the links of its deepest existing
// ancestor are followed (the rest of the path has no "..").
bool StaysInside(const std::string& folder, const std::string& path);

// `relative` (file-system names, "/" or "\" between them) resolved under `folder`
// by the folder's letter-case rule, into `out`; false when it is not a safe
// relative path or leads out of `folder`.
bool ResolveInside(const std::string& folder, const std::string& relative, std::string& out);

}  // namespace patchmule
