// Drawing on a QImage surface with whole pixels, as the contract in canvas.h lays down.
#include "platform/canvas.h"

#include <QImage>
#include <QPainter>

TCanvas::TCanvas(QImage* Surface) : FSurface(Surface) {}

TCanvas::~TCanvas() = default;

void TCanvas::SetClip(const TRect& Clip) {
  FClipped = true;
  FClip = Clip;
}

void TCanvas::ClearClip() { FClipped = false; }

void TCanvas::Changed(const TRect& Area) {
  if (FOnChanged) FOnChanged(Area);
}
