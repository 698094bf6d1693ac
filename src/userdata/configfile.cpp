/*
 * Loads section "set" of the program folder's Config.ini into TConfigFile's public fields, pulling
 * each value into its allowed range. It then applies the tray icon, the autostart entry and the
 * hotkey reset through ApplySettings. Each setter normalises its argument in the same way and
 * writes only when the value differs, through an IniFile that opens on first use and that
 * LoadConfig also sets. The field changes only after the write returns. Address opens a separate
 * IniFile on every call.
 */
#include "userdata/configfile.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>

#include "common/log.h"
#include "platform/autostart.h"
#include "platform/folders.h"

namespace {
constexpr char kSection[] = "set";

// Resolves the running program's path through /proc/self/exe. readlink does not add a terminator,
// so the returned length sizes the string; an error (-1) or an empty result gives "".
std::string RunningExecutable() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// The size modes the viewer offers; anything else reads as fitting the width.
int ViewerSizeMode(int stored) { return stored == 3 || stored == 4 ? stored : 0; }

// Only 0x000000 through 0xFFFFFF pass; 0x1000000 or -5 become kNoViewerColor.
int ViewerColor(int stored) { return stored >= 0 && stored <= 0xFFFFFF ? stored : kNoViewerColor; }

// Read modes 1 and 2 pass; any other value falls back to 0, one page.
int ViewerReadMode(int stored) { return stored == 1 || stored == 2 ? stored : 0; }

// A side must be 1..kMaxViewerSide; 0, negative values and larger values become 0, the opening
// size.
int ViewerSide(int stored) { return stored > 0 && stored <= kMaxViewerSide ? stored : 0; }

// A window's place on the desktop, which may lie left of or above the first screen.
int WindowCoordinate(int stored) { return std::clamp(stored, -kMaxViewerSide, kMaxViewerSide); }

}  // namespace

// Turns a stored interval into seconds. Zero or a negative value gives the default 2, and anything
// above 100 is cut to 100, so 250 gives 100 while 7 stays 7.
int AutoPlaySeconds(int stored) {
  // Negative values are no interval a user chose either.
  if (stored <= 0) return kDefaultAutoPlayInterval;
  return std::min(stored, kMaxAutoPlayInterval);
}

// Opens the file on first use, so a setter works even if LoadConfig has not run.
platform::IniFile& TConfigFile::Ini() {
  if (!FIniFile) FIniFile = std::make_unique<platform::IniFile>(platform::InProgramFolder("Config.ini"));
  return *FIniFile;
}

void TConfigFile::LoadConfig(const std::string& /*file_name*/) {
  const std::string path = platform::InProgramFolder("Config.ini");
  std::error_code ec;
  // The folder is created only when the file is missing; an error is left in `ec` and not acted on
  // here.
  if (!std::filesystem::exists(path, ec)) std::filesystem::create_directories(platform::ProgramFolder(), ec);
  // Replaces any earlier IniFile, so a second LoadConfig reads through a new one.
  FIniFile = std::make_unique<platform::IniFile>(path);
  platform::IniFile& ini = *FIniFile;
  FCloseMinTask = ini.ReadBool(kSection, "CloseMinTask", false);
  FTaskShowIcon = ini.ReadBool(kSection, "TaskShowIcon", true);
  FAutoRun = ini.ReadBool(kSection, "AutoRun", true);
  FCloseInfo = ini.ReadBool(kSection, "CloseInfo", false);
  FAutoLogin = ini.ReadBool(kSection, "AutoLogin", false);
  // Kept as stored, 0 when never set; AutoPlaySeconds turns such a raw value into seconds.
  FAutoPlayInterval = ini.ReadInteger(kSection, "AutoPlayInterval", 0);
  // A shortcut keeps its 16 bits; a flag above them is dropped.
  FPiorPageHotKey = static_cast<TShortCut>(ini.ReadInteger(kSection, "PiorPageHotKey", 0));
  FNextPageHotKey = static_cast<TShortCut>(ini.ReadInteger(kSection, "NextPageHotKey", 0));
  FLargeHotKey = static_cast<TShortCut>(ini.ReadInteger(kSection, "LargeHotKey", 0));
  FSmallHotKey = static_cast<TShortCut>(ini.ReadInteger(kSection, "SmallHotKey", 0));
  // A stored value out of range is pulled to the nearer bound rather than reset to the default.
  FPrefetchPages = std::clamp(ini.ReadInteger(kSection, "PrefetchPages", kDefaultPrefetchPages), kMinPrefetchPages,
                              kMaxPrefetchPages);
  FPrefetchConnections = std::clamp(ini.ReadInteger(kSection, "PrefetchConnections", kDefaultPrefetchConnections),
                                    kMinPrefetchConnections, kMaxPrefetchConnections);
  FPictureCacheMB = std::clamp(ini.ReadInteger(kSection, "PictureCacheMB", kDefaultPictureCacheMB),
                               kMinPictureCacheMB, kMaxPictureCacheMB);
  FViewerBackColor = ViewerColor(ini.ReadInteger(kSection, "ViewerBackColor", kNoViewerColor));
  FViewerSizeMode = ViewerSizeMode(ini.ReadInteger(kSection, "ViewerSizeMode", 0));
  FViewerWheelTurnsPages = ini.ReadBool(kSection, "ViewerWheelTurnsPages", false);
  FViewerClickTurnsPages = ini.ReadBool(kSection, "ViewerClickTurnsPages", false);
  FViewerEnlargeSmall = ini.ReadBool(kSection, "ViewerEnlargeSmall", false);
  FViewerWidth = ViewerSide(ini.ReadInteger(kSection, "ViewerWidth", 0));
  FViewerHeight = ViewerSide(ini.ReadInteger(kSection, "ViewerHeight", 0));
  // A size needs both sides; if either one is invalid, both become 0, so a half-valid size is
  // never used.
  if (FViewerWidth == 0 || FViewerHeight == 0) FViewerWidth = FViewerHeight = 0;
  FViewerMaximized = ini.ReadBool(kSection, "ViewerMaximized", false);
  FMainWidth = ViewerSide(ini.ReadInteger(kSection, "MainWidth", 0));
  FMainHeight = ViewerSide(ini.ReadInteger(kSection, "MainHeight", 0));
  if (FMainWidth == 0 || FMainHeight == 0) FMainWidth = FMainHeight = 0;
  // Coordinates are clamped rather than zeroed, because a negative place on the desktop is valid.
  FMainLeft = WindowCoordinate(ini.ReadInteger(kSection, "MainLeft", 0));
  FMainTop = WindowCoordinate(ini.ReadInteger(kSection, "MainTop", 0));
  FMainMaximized = ini.ReadBool(kSection, "MainMaximized", false);
  FSidePanelWidth = ViewerSide(ini.ReadInteger(kSection, "SidePanelWidth", 0));
  // The pause between requests is kept within 0..600000 ms; out-of-range values go to the nearer
  // bound.
  FFavoritesCheckDelay = std::clamp(ini.ReadInteger(kSection, "FavoritesCheckDelay", 1000), 0, 600000);
  // At most once a week between rounds; a negative value is "only by command".
  FFavoritesCheckMinutes = std::clamp(ini.ReadInteger(kSection, "FavoritesCheckMinutes", 60), 0, 7 * 24 * 60);
  FViewerReadMode = ViewerReadMode(ini.ReadInteger(kSection, "ViewerReadMode", 0));
  FViewerRightToLeft = ini.ReadBool(kSection, "ViewerRightToLeft", false);
  // ApplySettings runs on every load, so the autostart entry is written or removed at each start.
  ApplySettings();
}

void TConfigFile::ApplySettings() {
  // Both callbacks are optional, and an unset one is skipped.
  if (SetTrayIconVisible) SetTrayIconVisible(FTaskShowIcon);
  ApplyAutoRun();
  if (ClearHotKeys) ClearHotKeys();
}

void TConfigFile::ApplyAutoRun() {
  bool ok;
  if (FAutoRun) {
    // An empty Executable stands for the path of the running program.
    ok = platform::WriteAutostartEntry(kAutoRunName, Executable.empty() ? RunningExecutable() : Executable);
  } else {
    ok = platform::RemoveAutostartEntry(kAutoRunName);
  }
  // A failure to write or remove the entry is only logged, and FAutoRun keeps its value.
  if (!ok) WriteLog("设置自动运行注册表失败！");
}

void TConfigFile::SetCloseMinTask(bool v) {
  // A value equal to the current one returns before the file is touched.
  if (v == FCloseMinTask) return;
  Ini().WriteBool(kSection, "CloseMinTask", v);  // raises before anything changes
  FCloseMinTask = v;
}

void TConfigFile::SetAutoRun(bool v) {
  if (v == FAutoRun) return;
  Ini().WriteBool(kSection, "AutoRun", v);
  // The autostart entry changes only after the new value has been written to the file.
  FAutoRun = v;
  ApplyAutoRun();
}

void TConfigFile::SetAutoLogin(bool v) {
  if (v == FAutoLogin) return;
  Ini().WriteBool(kSection, "AutoLogin", v);  // raises before anything changes
  FAutoLogin = v;
}

void TConfigFile::SetCloseInfo(bool v) {
  if (v == FCloseInfo) return;
  Ini().WriteBool(kSection, "CloseInfo", v);  // raises before anything changes
  FCloseInfo = v;
}

void TConfigFile::SetAutoPlayInterval(int v) {
  if (v == FAutoPlayInterval) return;
  Ini().WriteInteger(kSection, "AutoPlayInterval", v);  // raises before anything changes
  FAutoPlayInterval = v;
}

void TConfigFile::SetPiorPageHotKey(TShortCut v) { SetShortCut(FPiorPageHotKey, "PiorPageHotKey", v); }
void TConfigFile::SetNextPageHotKey(TShortCut v) { SetShortCut(FNextPageHotKey, "NextPageHotKey", v); }
void TConfigFile::SetLargeHotKey(TShortCut v) { SetShortCut(FLargeHotKey, "LargeHotKey", v); }
void TConfigFile::SetSmallHotKey(TShortCut v) { SetShortCut(FSmallHotKey, "SmallHotKey", v); }

// Shared by the four hotkey setters; a shortcut is stored as a plain integer key.
void TConfigFile::SetShortCut(TShortCut& field, const char* key, TShortCut v) {
  if (v == field) return;
  Ini().WriteInteger(kSection, key, v);  // raises before anything changes
  field = v;
}

void TConfigFile::SetPrefetchPages(int v) {
  SetClamped(FPrefetchPages, "PrefetchPages", v, kMinPrefetchPages, kMaxPrefetchPages);
}

void TConfigFile::SetPrefetchConnections(int v) {
  SetClamped(FPrefetchConnections, "PrefetchConnections", v, kMinPrefetchConnections, kMaxPrefetchConnections);
}

void TConfigFile::SetPictureCacheMB(int v) {
  SetClamped(FPictureCacheMB, "PictureCacheMB", v, kMinPictureCacheMB, kMaxPictureCacheMB);
}

// Clamping comes before the comparison in SetInteger. If PrefetchPages is already at its maximum,
// asking for more clamps to the same value and writes nothing.
void TConfigFile::SetClamped(int& field, const char* key, int v, int low, int high) {
  SetInteger(field, key, std::clamp(v, low, high));
}

void TConfigFile::SetViewerBackColor(int rgb) { SetInteger(FViewerBackColor, "ViewerBackColor", ViewerColor(rgb)); }

void TConfigFile::SetViewerSizeMode(int mode) { SetInteger(FViewerSizeMode, "ViewerSizeMode", ViewerSizeMode(mode)); }

void TConfigFile::SetViewerWheelTurnsPages(bool v) { SetBool(FViewerWheelTurnsPages, "ViewerWheelTurnsPages", v); }

void TConfigFile::SetViewerClickTurnsPages(bool v) { SetBool(FViewerClickTurnsPages, "ViewerClickTurnsPages", v); }

void TConfigFile::SetViewerReadMode(int mode) { SetInteger(FViewerReadMode, "ViewerReadMode", ViewerReadMode(mode)); }

void TConfigFile::SetViewerRightToLeft(bool v) { SetBool(FViewerRightToLeft, "ViewerRightToLeft", v); }
void TConfigFile::SetViewerEnlargeSmall(bool v) { SetBool(FViewerEnlargeSmall, "ViewerEnlargeSmall", v); }

// An invalid width or height leaves both stored sides unchanged, but a change of the maximised
// flag is still written.
void TConfigFile::SetViewerSize(int width, int height, bool maximized) {
  width = ViewerSide(width);
  height = ViewerSide(height);
  if (width > 0 && height > 0) {
    SetInteger(FViewerWidth, "ViewerWidth", width);
    SetInteger(FViewerHeight, "ViewerHeight", height);
  }
  SetBool(FViewerMaximized, "ViewerMaximized", maximized);
}

// Place and size are stored together only when the size is valid, so a zero or out-of-range size
// keeps the last valid place. Left and top are clamped, not checked.
void TConfigFile::SetMainWindowPlace(int left, int top, int width, int height, bool maximized) {
  width = ViewerSide(width);
  height = ViewerSide(height);
  if (width > 0 && height > 0) {
    SetInteger(FMainLeft, "MainLeft", WindowCoordinate(left));
    SetInteger(FMainTop, "MainTop", WindowCoordinate(top));
    SetInteger(FMainWidth, "MainWidth", width);
    SetInteger(FMainHeight, "MainHeight", height);
  }
  SetBool(FMainMaximized, "MainMaximized", maximized);
}

void TConfigFile::SetSidePanelWidth(int width) {
  // A width that ViewerSide turns into 0 is ignored and the old width stays.
  if ((width = ViewerSide(width)) > 0) SetInteger(FSidePanelWidth, "SidePanelWidth", width);
}

void TConfigFile::SetBool(bool& field, const char* key, bool v) {
  if (v == field) return;
  Ini().WriteBool(kSection, key, v);  // raises before anything changes
  field = v;
}

// The comparison comes first, so an unchanged value never reaches the file.
void TConfigFile::SetInteger(int& field, const char* key, int v) {
  if (v == field) return;
  Ini().WriteInteger(kSection, key, v);  // raises before anything changes
  field = v;
}

// Reads through its own IniFile rather than Ini(), and a stored empty value counts as absent, so
// `def` is returned.
std::string TConfigFile::Address(const std::string& key, const std::string& def) const {
  std::string v = platform::IniFile(platform::InProgramFolder("Config.ini")).ReadString(kSection, key, "");
  return v.empty() ? def : v;
}
