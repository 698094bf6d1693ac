#pragma once
// A page the worker decoded for the viewer (by the decoder the viewer installs),
// so that a turn only paints.
#include <QImage>

#include "reading/picturebuffers.h"

struct TQtPicture : TDecodedPicture {
  explicit TQtPicture(QImage i) : image(std::move(i)) {}
  QImage image;
};
