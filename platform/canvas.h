// The drawing surface of a window or a bitmap, with a pen, a brush and a font that persist from
// one drawing call to the next.
//
// The pixel contract:
// - Coordinates are logical pixels, (0, 0) the top-left of the surface. Rectangles exclude their
//   right and bottom edges.
// - A surface may hold more device pixels than logical ones: a window's surface holds ratio
//   device pixels per logical pixel, the screen's own (a bitmap's ratio is always 1). Logical
//   coordinate v lands on device pixel edge D(v) = floor(v x ratio + 1/2), so at ratio 1 device
//   and logical pixels are one. An area (X1, Y1, X2, Y2) covers device columns D(X1)..D(X2)-1
//   and rows D(Y1)..D(Y2)-1: areas that tile in logical pixels tile in device pixels too, with
//   no gap and no overlap.
// - Nothing is antialiased, at any ratio: every device pixel a call sets is wholly the pen, the
//   brush, the font's colour, or taken from the picture it copies.
// - The pen is solid and 1 logical pixel wide: a band of max(1, round(ratio)) device pixels laid
//   on the inner side of the edge it draws. The brush is solid in its colour, or clear (bsClear).
//   Setting the brush's colour makes a clear brush solid again.
// - Rectangle(X1, Y1, X2, Y2) outlines its area with the pen (the left band starts at D(X1), the
//   right one ends at D(X2), the top and bottom ones likewise) and fills the device pixels inside
//   the outline with the brush (nothing with a clear brush). An area narrower or lower than two
//   bands is all pen. An empty rectangle (X2 <= X1 or Y2 <= Y1) draws nothing.
// - CopyRect(Dest, Source, SourceRect) copies SourceRect of Source onto the device pixels of
//   Dest, stretched or shrunk to fit: by the nearest source pixel when the ratio is a whole
//   number, with smooth filtering when it is fractional (where the nearest pixel would repeat
//   source pixels unevenly). Source pixels outside the source surface copy as black. The pen and
//   brush play no part. An empty Dest or SourceRect copies nothing.
// - TextOut(X, Y, Text) writes Text in the font with the top-left of its text box at (X, Y). The
//   box is as wide as the text advances and as high as the font's ascent plus descent, in the
//   font's logical pixel size; with a solid brush it is first filled with the brush colour. The
//   glyphs are drawn at the device resolution (the pixel size times the ratio, rounded), without
//   antialiasing, and never outside the box. The font's size is in points: its pixel height is
//   Size x the primary screen's logical dots per inch (96 without a screen) / 72, rounded (48
//   pixels for 36 points at 96 dpi), and at least 1.
// - Drawing is clipped to the surface, and to the clip rectangle while one is set.
// - After each call the owner's change listener hears which logical rectangle changed.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/graphics.h"

class QImage;
class QPainter;

enum TBrushStyle { bsSolid, bsClear };

class TBrush {
 public:
  TColor Color() const { return FColor; }
  void SetColor(TColor Color) {
    FColor = Color;
    FStyle = bsSolid;
  }
  TBrushStyle Style() const { return FStyle; }
  void SetStyle(TBrushStyle Style) { FStyle = Style; }

 private:
  TColor FColor = clBtnFace;
  TBrushStyle FStyle = bsSolid;
};

class TPen {
 public:
  TColor Color() const { return FColor; }
  void SetColor(TColor Color) { FColor = Color; }

 private:
  TColor FColor = clBlack;
};

class TFont {
 public:
  // The typeface's name is passed on unchanged; the font matcher ignores case.
  const std::string& Name() const { return FName; }
  void SetName(const std::string& Name) { FName = Name; }
  int Size() const { return FSize; }  // points
  void SetSize(int Size) { FSize = Size; }
  TColor Color() const { return FColor; }
  void SetColor(TColor Color) { FColor = Color; }

 private:
  std::string FName = "MS Sans Serif";
  int FSize = 8;
  TColor FColor = clWindowText;
};

// The device pixel edge where logical coordinate Value lands at Ratio.
int ToDevice(int Value, double Ratio);
// The device pixels that the logical area Area covers at Ratio.
TRect ToDevice(const TRect& Area, double Ratio);

class TCanvas {
 public:
  // Draws on Surface, which the owner keeps alive and may swap with SetSurface.
  explicit TCanvas(QImage* Surface = nullptr);
  ~TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TBrush& Brush() { return FBrush; }
  TPen& Pen() { return FPen; }
  TFont& Font() { return FFont; }

  void Rectangle(int X1, int Y1, int X2, int Y2);
  void CopyRect(const TRect& Dest, const TCanvas& Source, const TRect& SourceRect);
  void TextOut(int X, int Y, const std::string& Text);

  // For the owner of the surface.
  void SetSurface(QImage* Surface) { FSurface = Surface; }
  QImage* Surface() const { return FSurface; }
  // Device pixels per logical pixel: the surface's own ratio, 1 without a surface.
  double Ratio() const;
  // Limits drawing to Clip until ClearClip.
  void SetClip(const TRect& Clip);
  void ClearClip();
  // Told the rectangle that each drawing call changed.
  void SetOnChanged(std::function<void(const TRect&)> Listener) {
    FOnChanged = std::move(Listener);
  }

 private:
  bool BeginPainting(QPainter& Painter, QImage& Device) const;
  TRect DeviceRect(const TRect& Area) const;
  void Changed(const TRect& Area);

  QImage* FSurface;
  TBrush FBrush;
  TPen FPen;
  TFont FFont;
  bool FClipped = false;
  TRect FClip;
  std::function<void(const TRect&)> FOnChanged;
};
