// System colours looked up in the application's palette.
#include "platform/graphics.h"

#include <QGuiApplication>
#include <QPalette>

namespace {
constexpr TColor SystemColorFlag = 0xFF000000;

std::uint32_t SystemColor(TColor Color) {
  const QPalette palette = QGuiApplication::palette();
  const QPalette::ColorRole role = Color == clBtnFace ? QPalette::Button : QPalette::WindowText;
  return palette.color(QPalette::Active, role).rgb() & 0xFFFFFF;
}
}  // namespace

std::uint32_t ColorToRGB(TColor Color) {
  if ((Color & SystemColorFlag) == SystemColorFlag) return SystemColor(Color);
  // Plain colours are stored as 0x00BBGGRR.
  return ((Color & 0xFF) << 16) | (Color & 0xFF00) | ((Color >> 16) & 0xFF);
}
