#pragma once
// The program's own icon set: SVG pictures in a Qt resource, drawn by Qt SVG at
// whatever size and device-pixel ratio a widget asks for, so they stay crisp on
// high-density screens.
#include <QIcon>
#include <QImage>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

class QAbstractButton;

namespace icons {

// The name of the application icon (also its name in the desktop's icon theme).
inline constexpr char kAppIcon[] = "quillvex";

// The icon called `name` (the file name without ".svg"); a null icon when the set
// has no such picture.
QIcon Icon(const QString& name);
// The picture drawn into a transparent square of `size` pixels; a null image for
// an unknown name.
QImage Render(const QString& name, int size);
// Every name in the set.
QStringList Names();

// Keeps a button's picture in step with its hint, for buttons whose hint tells
// their state ("全屏"/"普通"): each pair maps a hint text to an icon name. The
// current hint's picture is set at once.
void FollowHint(QAbstractButton* button, std::vector<std::pair<QString, QString>> icon_by_hint);

}  // namespace icons
