#pragma once
// The root-level nodes of a tree view, as the stores fill them. The main window
// implements it over its tree; the stores know no widget toolkit.
#include <string>

class ITreeNodes {
 public:
  virtual ~ITreeNodes() = default;
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
  virtual void Clear() = 0;
  virtual void Append(const std::string& caption, int image_index) = 0;
  virtual void RemoveAt(int index) = 0;
  virtual int Count() const = 0;
};
