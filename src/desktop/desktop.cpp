/*
 * Sets up the program's desktop side: Qt's Chinese translator chain with a small patch on top, the
 * menu entry and its icon files under the XDG data home, and a probe of whether a folder takes new
 * files. TReadOnlyNotice runs that probe once when it is built. It shares a heap flag between Tell
 * and the wrappers that Filter returns, so after the notice is shown once, later error boxes stay
 * quiet while the folder is still read-only.
 */
#include "desktop/desktop.h"

#include <unistd.h>

#include <climits>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QSaveFile>
#include <QTranslator>

#include "icons/icons.h"
#include "platform/autostart.h"
#include "platform/folders.h"

namespace desktop {

namespace {
constexpr char kEntryName[] = "Quillvex";

// The path's bytes are read in the local 8-bit encoding, so non-ASCII names keep their characters.
QString FromPath(const std::string& path) { return QString::fromLocal8Bit(path.data(), qsizetype(path.size())); }
}  // namespace

namespace {

// The few texts that Qt's Chinese catalogue leaves in English.
class TQtTextsPatch : public QTranslator {
 public:
  using QTranslator::QTranslator;
  // Reported as non-empty even though no catalogue is loaded, because its texts come from
  // translate below.
  bool isEmpty() const override { return false; }
  QString translate(const char* context, const char* source, const char* disambiguation, int n) const override {
    Q_UNUSED(disambiguation);
    Q_UNUSED(n);
    if (qstrcmp(context, "QColorDialog") == 0 && qstrcmp(source, "&HTML:") == 0)
      return QString::fromUtf16(u"网页颜色(&H)：");
    // An empty result means no text from this translator, so Qt goes on to the catalogue that was
    // installed before it.
    return QString();
  }
};

}  // namespace

bool LoadQtTranslations() {
  const QString shipped = FromPath(platform::ProgramFolder()) + QStringLiteral("translations");
  const QString installed = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  // Parented to the application, so it lives as long as the application once installed; when
  // neither folder loads, it is deleted below.
  auto* translator = new QTranslator(QCoreApplication::instance());
  for (const QString& dir : {shipped, installed}) {
    if (translator->load(QStringLiteral("qtbase_zh_CN"), dir)) {
      QCoreApplication::installTranslator(translator);
      // Installed last, asked first.
      QCoreApplication::installTranslator(new TQtTextsPatch(QCoreApplication::instance()));
      return true;
    }
  }
  delete translator;
  return false;
}

std::string RunningExecutable() {
  char buf[PATH_MAX];
  // readlink writes no terminator, so the string is built from the count it returns; the result is
  // empty on failure.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

bool InstallDesktopEntry(const std::string& executable) {
  const std::string data = platform::XdgDataHome();
  if (data.empty()) return false;
  bool ok = true;
  bool changed = false;
  // changed reports that the entry was rewritten; then every icon size is rewritten too, otherwise
  // only the missing ones are.
  if (!platform::UpdateApplicationEntry(kEntryName, executable, icons::kAppIcon, &changed)) ok = false;
  for (int size : kIconSizes) {
    const QString path = FromPath(data) + QStringLiteral("/icons/hicolor/%1x%1/apps/").arg(size) +
                         QString::fromLatin1(icons::kAppIcon) + QStringLiteral(".png");
    if (!changed && QFile::exists(path)) continue;
    QDir().mkpath(QFileInfo(path).path());
    // QSaveFile writes to a temporary file and replaces the PNG only on commit; a failure at one
    // size marks the result false and the loop moves on to the next size.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !icons::Render(icons::kAppIcon, size).save(&file, "PNG") ||
        !file.commit())
      ok = false;
  }
  return ok;
}

bool FolderWritable(const std::string& folder) {
  std::string probe = folder;
  if (probe.empty() || probe.back() != '/') probe += '/';
  probe += ".write-test-XXXXXX";
  // mkstemp fails when the folder refuses a new file for any reason; on success the probe file is
  // removed at once.
  int fd = mkstemp(probe.data());
  if (fd < 0) return false;
  close(fd);
  unlink(probe.c_str());
  return true;
}

TReadOnlyNotice::TReadOnlyNotice(std::string folder)
    : folder_(std::move(folder)), read_only_(!FolderWritable(folder_)) {}

QString TReadOnlyNotice::Message(const std::string& folder) {
  return QString::fromUtf16(u"程序文件夹“%1”不能写入：设置、收藏和最新浏览都无法保存。\n"
                            u"浏览和阅读不受影响；要保存这些内容，请把程序放到可以写入的文件夹。")
      .arg(FromPath(folder));
}

void TReadOnlyNotice::Tell(const Show& show) {
  if (!read_only_ || *told_) return;
  *told_ = true;
  show(Message(folder_));
}

TReadOnlyNotice::Show TReadOnlyNotice::Filter(Show show) const {
  // The lambda copies the shared flag, so a wrapper made before Tell still sees the notice once it
  // is shown. Each call probes the folder again, so errors show again once the folder becomes
  // writable.
  return [show = std::move(show), told = told_, folder = folder_](const QString& message) {
    if (*told && !FolderWritable(folder)) return;
    show(message);
  };
}

}  // namespace desktop
