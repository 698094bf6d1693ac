#pragma once
// The user's settings: "Config.ini" section "set" in the program folder, written
// through at once, each key only when its value changes; plus the addresses left
// to configuration, read only.
#include <functional>
#include <memory>
#include <string>

#include "common/shortcutvalue.h"
#include "platform/inifile.h"
#include "reading/prefetch.h"

// The viewer's automatic page turn, in seconds: a stored 0 (never set) means
// the default, the rest is kept within the range.
inline constexpr int kDefaultAutoPlayInterval = 2;
inline constexpr int kMinAutoPlayInterval = 1, kMaxAutoPlayInterval = 100;
int AutoPlaySeconds(int stored);

// The viewer as the reader left it. A colour is 0xRRGGBB, -1 the viewer's own
// grey; a size mode is the image control's step code (0 fit width, 3 show all,
// 4 actual size); a size of 0 is the viewer's opening size.
inline constexpr int kNoViewerColor = -1;
inline constexpr int kMaxViewerSide = 100000;

inline constexpr int kDefaultPictureCacheMB = 500;
inline constexpr int kMinPictureCacheMB = 0, kMaxPictureCacheMB = 100000;

// The name of the autostart entry and of the program.
inline constexpr char kAutoRunName[] = "Quillvex";

class TConfigFile {
 public:
  bool FCloseMinTask = false;
  bool FTaskShowIcon = false;
  bool FAutoRun = false;
  bool FCloseInfo = false;
  bool FAutoLogin = false;
  int FAutoPlayInterval = 0;
  TShortCut FPiorPageHotKey = 0;
  TShortCut FNextPageHotKey = 0;
  TShortCut FLargeHotKey = 0;
  TShortCut FSmallHotKey = 0;
  // Reading: pages fetched ahead of the shown one, connections for them, and the
  // picture cache's cap in MB (0 keeps no pictures). Kept within their ranges.
  int FPrefetchPages = kDefaultPrefetchPages;
  int FPrefetchConnections = kDefaultPrefetchConnections;
  int FPictureCacheMB = kDefaultPictureCacheMB;
  // The viewer ("ViewerBackColor", "ViewerSizeMode", "ViewerWheelTurnsPages",
  // "ViewerClickTurnsPages", "ViewerWidth", "ViewerHeight", "ViewerMaximized"),
  // each read back within its range.
  int FViewerBackColor = kNoViewerColor;
  int FViewerSizeMode = 0;
  bool FViewerWheelTurnsPages = false;
  bool FViewerClickTurnsPages = false;
  bool FViewerEnlargeSmall = false;  // "ViewerEnlargeSmall": fits enlarge a small page
  int FViewerWidth = 0, FViewerHeight = 0;
  bool FViewerMaximized = false;
  // The main window ("MainLeft", "MainTop", "MainWidth", "MainHeight",
  // "MainMaximized") and its side panel's width ("SidePanelWidth"); a width or
  // height of 0 is the window's opening size.
  int FMainLeft = 0, FMainTop = 0, FMainWidth = 0, FMainHeight = 0;
  bool FMainMaximized = false;
  int FSidePanelWidth = 0;
  // The check for new chapters: the pause between two of its requests in ms
  // ("FavoritesCheckDelay") and the minutes between rounds ("FavoritesCheckMinutes",
  // 0: only by command). Read only.
  int FFavoritesCheckDelay = 1000;
  int FFavoritesCheckMinutes = 60;
  // The reading mode last chosen ("ViewerReadMode": 0 one page, 1 the strip, 2
  // two pages) and "ViewerRightToLeft"; a book's own mode is kept apart.
  int FViewerReadMode = 0;
  bool FViewerRightToLeft = false;

  // What applying the settings touches in the main window.
  std::function<void(bool visible)> SetTrayIconVisible;
  std::function<void()> ClearHotKeys;

  // Reads the file (the name is not used: it is always the program folder's
  // "Config.ini"), ensuring the folder and writing nothing; then ApplySettings.
  void LoadConfig(const std::string& file_name = "config.ini");
  void ApplySettings();
  // Writes or removes the autostart entry; logs "设置自动运行注册表失败！" on failure.
  void ApplyAutoRun();

  // Each writes its key at once when the value changes; raises
  // platform::IniError when the file cannot be written.
  void SetCloseMinTask(bool v);
  void SetAutoRun(bool v);
  void SetAutoLogin(bool v);
  void SetCloseInfo(bool v);
  void SetAutoPlayInterval(int v);
  void SetPiorPageHotKey(TShortCut v);
  void SetNextPageHotKey(TShortCut v);
  void SetLargeHotKey(TShortCut v);
  void SetSmallHotKey(TShortCut v);
  // Clamp the value to its range first.
  void SetPrefetchPages(int v);
  void SetPrefetchConnections(int v);
  void SetPictureCacheMB(int v);
  void SetViewerBackColor(int rgb);
  void SetViewerSizeMode(int mode);
  void SetViewerWheelTurnsPages(bool v);
  void SetViewerClickTurnsPages(bool v);
  void SetViewerEnlargeSmall(bool v);
  void SetViewerSize(int width, int height, bool maximized);
  // The normal place and size, kept also while maximised.
  void SetMainWindowPlace(int left, int top, int width, int height, bool maximized);
  void SetSidePanelWidth(int width);
  void SetViewerReadMode(int mode);
  void SetViewerRightToLeft(bool v);

  // An address of the "set" section ("SiteRoot", "WelcomeUrl", ...), or `def`.
  std::string Address(const std::string& key, const std::string& def) const;

  // The executable the autostart entry runs (this program by default).
  std::string Executable;

 private:
  platform::IniFile& Ini();
  void SetClamped(int& field, const char* key, int v, int low, int high);
  void SetShortCut(TShortCut& field, const char* key, TShortCut v);
  void SetBool(bool& field, const char* key, bool v);
  void SetInteger(int& field, const char* key, int v);
  std::unique_ptr<platform::IniFile> FIniFile;
};
