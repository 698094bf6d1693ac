#pragma once
// Safe extraction of an update package: every entry lands under the destination,
// folders are recreated and existing files replaced (each written beside and
// renamed). An archive that holds an absolute path, a "..", a link or a device
// entry extracts nothing and raises, as does an archive that cannot be read.
#include <stdexcept>
#include <string>

class UnzipError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The number of files extracted.
int ExtractArchive(const std::string& archive, const std::string& destination);
