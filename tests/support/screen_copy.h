// What a window shows of one of its widgets, in an image of the tests' own, at the window's
// device pixels.
//
// The offscreen platform's own grab of a window stops at the window's logical size, so above
// scale 1 it shows only part of the device pixels; and a widget's own grab paints it afresh,
// showing what the next frame would rather than what the window showed. This copy is painted in
// the very passes that paint the window: a see-through widget stacked over all the window's
// others is painted last in each pass, and paints the watched widget once more, for the region
// that pass painted and at that pass's ratio, into the copy. A drawing that never reached the
// window never reaches the copy; pixels that no paint has reached since the window took its size
// and ratio show Unpainted.
//
// The widget paints each region twice: for the window, then for the copy, from its state after the
// first. A widget that shows the same state the same way each time, as the form's client area
// copies its surface, is copied pixel for pixel; the platform's grab, as far as it reaches (the
// whole window at scale 1), checks that. A widget drawn through a graphics effect of its own is
// not followed: the toolkit leaves such a widget out when it is rendered on its own.
#pragma once

#include <QImage>
#include <QPointer>

class QRegion;
class QWidget;

class TScreenCopy {
 public:
  // A colour the game never draws.
  static constexpr QRgb Unpainted = 0xFFFF00FF;

  // Watches Widget, a widget inside a window, from now on: the window's first paint, and so its
  // first show, must come later.
  explicit TScreenCopy(QWidget& Widget);
  ~TScreenCopy();
  TScreenCopy(const TScreenCopy&) = delete;
  TScreenCopy& operator=(const TScreenCopy&) = delete;

  // The widget's device pixels as the window last showed them, at the ratio it showed them.
  QImage Shown() const;
  // How many of those pixels differ from the platform's own grab of the window, over the part of
  // the widget that grab reaches: a check of the copy against the screen itself.
  int PixelsUnlikeTheScreensGrab() const;

 private:
  class TLens;
  // A pass painted Region (window coordinates) at Ratio.
  void Painted(const QRegion& Region, double Ratio);
  // The widget's device pixels within the window's.
  QRect WidgetArea() const;

  QWidget& FWidget;
  QImage FWindow;
  QPointer<TLens> FLens;
};
