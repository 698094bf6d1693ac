#pragma once
// Quillvex's place on the desktop: Qt's own texts in Chinese, the application menu
// entry with its icon, and the check that the program folder can keep what the
// user saves.
#include <QString>
#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace desktop {

// Loads Qt's own Simplified Chinese texts (standard buttons, dialogs, the hot-key
// box) whatever the user's locale: from "translations/" in the program folder
// (a release ships them there), else from Qt's installed translations. False
// when neither has them.
bool LoadQtTranslations();

// The path of the running program.
std::string RunningExecutable();

// The application icon's sizes written into the desktop's icon theme.
inline constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

// Writes the application menu entry "Quillvex.desktop" for `executable` and the
// application icon (hicolor theme under the XDG data home) when either is missing
// or the entry names another program folder. False on failure.
bool InstallDesktopEntry(const std::string& executable);

// True when a file can be created in `folder` (tried for real: permissions,
// read-only mounts and full disks all count).
bool FolderWritable(const std::string& folder);

// Tells once that the program folder cannot keep the user's data, then keeps quiet
// about the failed saves that follow while it stays read-only.
class TReadOnlyNotice {
 public:
  using Show = std::function<void(const QString& message)>;
  explicit TReadOnlyNotice(std::string folder);
  bool ReadOnly() const { return read_only_; }
  // The notice itself: once, and only for a read-only folder.
  void Tell(const Show& show);
  // Wraps the window's error box: after the notice, errors are not shown while
  // the folder is still read-only.
  Show Filter(Show show) const;
  static QString Message(const std::string& folder);

 private:
  std::string folder_;
  bool read_only_;
  std::shared_ptr<bool> told_ = std::make_shared<bool>(false);
};

}  // namespace desktop
