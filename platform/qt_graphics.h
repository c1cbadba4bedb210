// Our colours, rectangles and surfaces in the toolkit's own terms: what the canvas, the form and
// the accessible board hand to Qt.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <cmath>

#include "platform/graphics.h"

inline QColor ToQColor(TColor Color) {
  return QColor::fromRgb(ColorToRGB(Color));
}

inline QRect ToQRect(const TRect& Area) {
  return QRect(Area.Left, Area.Top, Area.Width(), Area.Height());
}

// Whether a device pixel ratio is a whole number, at which every logical pixel covers whole
// device pixels.
inline bool IsWhole(double Ratio) {
  return Ratio == std::floor(Ratio);
}

// Surface's pixels as an image of ratio 1, sharing them: QPainter scales by an image's own ratio,
// and whoever paints through this view places every device pixel itself.
inline QImage DeviceView(QImage& Surface) {
  return QImage(Surface.bits(), Surface.width(), Surface.height(), Surface.bytesPerLine(),
                Surface.format());
}
inline QImage DeviceView(const QImage& Surface) {
  return QImage(Surface.constBits(), Surface.width(), Surface.height(), Surface.bytesPerLine(),
                Surface.format());
}
