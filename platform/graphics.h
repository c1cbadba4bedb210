// Colours and rectangles shared by the canvas, the bitmap and the form.
#pragma once

#include <cstdint>

// A colour: 0x00BBGGRR for a plain colour, or a system colour (high byte 0xFF) that stands for
// the desktop's own choice and is looked up when drawn.
using TColor = std::uint32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clBtnFace = 0xFF00000F;     // the face of buttons: the window's background
constexpr TColor clWindowText = 0xFF000008;  // the default colour of text

// The plain colour a colour stands for now, as 0x00RRGGBB (system colours looked up).
std::uint32_t ColorToRGB(TColor Color);

// A rectangle; Right and Bottom are excluded, so the width is Right - Left.
struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
};
inline TRect Rect(int Left, int Top, int Right, int Bottom) {
  return {Left, Top, Right, Bottom};
}
