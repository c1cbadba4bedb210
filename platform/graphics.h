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
constexpr TColor clBtnText = 0xFF000012;     // the text on buttons

// The plain colour a colour stands for now, as 0x00RRGGBB (system colours looked up).
std::uint32_t ColorToRGB(TColor Color);

// How far apart two plain colours (0x00RRGGBB) are to the eye, as the Web Content Accessibility
// Guidelines measure it: (L1 + 0.05) / (L2 + 0.05) of their relative luminances, the lighter
// first; from 1 (the same) to 21 (black and white).
double ContrastRatio(std::uint32_t RgbA, std::uint32_t RgbB);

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
