// TForm on a QMainWindow whose central widget shows the form's drawing surface.
#include "platform/forms.h"

#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/accessible_board.h"
#include "platform/handler_guard.h"
#include "platform/qt_graphics.h"

namespace {

// The surface never grows past this many device pixels either way, whatever size the window is
// given: no screen comes near it, and no board is larger.
constexpr int MaxSurfaceSide = 16384;

// Device pixels enough to cover Logical pixels at Ratio, up to the bound.
int SurfaceSide(int Logical, double Ratio) {
  return std::min(MaxSurfaceSide, static_cast<int>(std::ceil(Logical * Ratio)));
}

TShiftState ShiftState(Qt::KeyboardModifiers Modifiers) {
  return (Modifiers & Qt::ShiftModifier ? ssShift : 0) | (Modifiers & Qt::AltModifier ? ssAlt : 0) |
         (Modifiers & Qt::ControlModifier ? ssCtrl : 0);
}

// The key the form reports for a key of the toolkit's, or 0 for one it leaves to the toolkit.
TKey KeyCode(int QtKey) {
  static const std::pair<int, TKey> Keys[] = {{Qt::Key_Return, vkReturn}, {Qt::Key_Enter, vkReturn},
                                              {Qt::Key_Space, vkSpace},   {Qt::Key_End, vkEnd},
                                              {Qt::Key_Home, vkHome},     {Qt::Key_Left, vkLeft},
                                              {Qt::Key_Up, vkUp},         {Qt::Key_Right, vkRight},
                                              {Qt::Key_Down, vkDown},     {Qt::Key_S, vkS}};
  for (const auto& [qtKey, key] : Keys) {
    if (qtKey == QtKey) return key;
  }
  return 0;
}

// The ratio Painter really paints at: its scale from logical to device pixels. It is the scale of
// the pixels the toolkit gives this frame, which may lag behind the window's own ratio for a frame
// when the screen's scale changes.
double PaintedRatio(const QPainter& Painter) {
  return Painter.deviceTransform().m11();
}

}  // namespace

// The client area. It keeps the surface the canvas draws on, in device pixels at the ratio the
// window is painted at, and shows it: a paint event copies exactly its region from the surface,
// and is the only place where the window's pixels are written. The system's own requests to
// redraw (first show, resize, uncovering, a change of ratio) first become a fill with the form's
// colour followed by the form's OnPaint on the surface, clipped to the part to redraw.
class ClientArea : public QWidget {
 public:
  explicit ClientArea(TForm& Owner) : FOwner(Owner), FCanvas(&FSurface) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
    setFocusPolicy(Qt::StrongFocus);
    FCanvas.SetOnChanged([this](const TRect& Area) { Changed(Area); });
    Rebuild(devicePixelRatioF());
  }

  TCanvas& Canvas() { return FCanvas; }

  // The system asks for Area (in client coordinates) to be drawn afresh.
  void Invalidate(const QRect& Area) {
    FInvalid |= Area & rect();
    update(Area);
  }

 protected:
  bool event(QEvent* Event) override {
    // The window's handle is made late; watch it for uncovering as soon as it exists.
    if (Event->type() == QEvent::Show || Event->type() == QEvent::WinIdChange) WatchExposure();
    return QWidget::event(Event);
  }

  bool eventFilter(QObject* Watched, QEvent* Event) override {
    // Uncovered or restored: the toolkit would show its own copy; draw the whole area afresh.
    if (Event->type() == QEvent::Expose && Watched == FWatched && FWatched->isExposed()) {
      Invalidate(rect());
    }
    return false;
  }

  // The palette this widget takes from the application's changed: the system's colours are new.
  void changeEvent(QEvent* Event) override {
    if (Event->type() == QEvent::PaletteChange) FOwner.PaletteChanged();
    QWidget::changeEvent(Event);
  }

  void resizeEvent(QResizeEvent*) override { Rebuild(FSurface.devicePixelRatio()); }

  // When a pixel lands: drawing lands on the surface at once; a paint event redraws what the
  // system asked for on the surface, then copies its whole region from the surface to the window.
  void paintEvent(QPaintEvent* Event) override {
    QPainter painter(this);
    const double ratio = PaintedRatio(painter);
    if (ratio != FSurface.devicePixelRatio()) Rebuild(ratio);
    if (!FInvalid.isEmpty()) RedrawInvalidPart(Event->region());
    Show(painter, Event->region());
  }

  // Left, right and middle presses reach the form. The toolkit delivers the second press of a
  // double click as a press too (followed by a double-click event, which is left alone so the
  // press is not counted twice).
  void mousePressEvent(QMouseEvent* Event) override {
    static const std::pair<Qt::MouseButton, TMouseButton> Buttons[] = {
        {Qt::LeftButton, mbLeft}, {Qt::RightButton, mbRight}, {Qt::MiddleButton, mbMiddle}};
    for (const auto& [pressed, button] : Buttons) {
      if (Event->button() != pressed) continue;
      const QPoint at = Event->position().toPoint();
      FOwner.MouseDown(button, ShiftState(Event->modifiers()), at.x(), at.y());
    }
  }

  void focusInEvent(QFocusEvent* Event) override {
    QWidget::focusInEvent(Event);
    BoardFocusGained(this);
  }

  void keyPressEvent(QKeyEvent* Event) override {
    const TKey key = KeyCode(Event->key());
    if (key == 0) {
      QWidget::keyPressEvent(Event);
      return;
    }
    FOwner.KeyDown(key, ShiftState(Event->modifiers()));
  }

 private:
  void WatchExposure() {
    QWindow* handle = window()->windowHandle();
    if (!handle || handle == FWatched) return;
    if (FWatched) FWatched->removeEventFilter(this);
    FWatched = handle;
    FWatched->installEventFilter(this);
  }

  // A surface of the client size in device pixels at Ratio, up to the bound, to be drawn afresh
  // as a whole.
  void Rebuild(double Ratio) {
    FSurface =
        QImage(SurfaceSide(width(), Ratio), SurfaceSide(height(), Ratio), QImage::Format_RGB32);
    FSurface.setDevicePixelRatio(Ratio);
    FInvalid = rect();
  }

  // Drawing outside a paint event: the changes of one handler are gathered and shown as one
  // update when it returns.
  void Changed(const TRect& Area) {
    if (FPainting) return;
    const bool first = FChanged.isEmpty();
    FChanged |= Covering(QRect(Area.Left, Area.Top, Area.Width(), Area.Height()));
    if (!first) return;
    HandlerGuard.AfterHandler([self = QPointer<ClientArea>(this)] {
      if (self) self->ShowChanges();
    });
  }

  void ShowChanges() {
    update(FChanged);
    FChanged = QRegion();
  }

  // Area, at a fractional ratio with one logical pixel more each way: the window's own rounding of
  // a logical area to device pixels may differ from the canvas's by one, and what the window
  // shows again of a change, or paints of a region, must cover the canvas's device pixels.
  QRect Covering(const QRect& Area) const {
    return IsWhole(FSurface.devicePixelRatio()) ? Area : Area.adjusted(-1, -1, 1, 1) & rect();
  }

  // The surface's device pixels under the logical Area, reaching the surface's edge where Area
  // reaches the client area's edge (the last device pixels may lie beyond the last whole logical
  // one).
  QRect DeviceArea(const QRect& Area) const {
    const TRect device =
        ToDevice(Rect(Area.left(), Area.top(), Area.right() + 1, Area.bottom() + 1),
                 FSurface.devicePixelRatio());
    const int right = Area.right() + 1 >= width() ? FSurface.width() : device.Right;
    const int bottom = Area.bottom() + 1 >= height() ? FSurface.height() : device.Bottom;
    return QRect(QPoint(device.Left, device.Top), QPoint(right - 1, bottom - 1)) &
           QRect(QPoint(0, 0), FSurface.size());
  }

  // Fills the part to draw afresh with the form's colour and has OnPaint draw it; what this paint
  // does not show is shown by the next.
  void RedrawInvalidPart(const QRegion& Shown) {
    const QRect area = FInvalid;
    FInvalid = QRect();
    {
      // Device pixels, whatever the surface's ratio.
      QImage device = DeviceView(FSurface);
      QPainter fill(&device);
      fill.fillRect(DeviceArea(area), ToQColor(FOwner.Color()));
    }
    FPainting = true;
    FCanvas.SetClip(Rect(area.left(), area.top(), area.right() + 1, area.bottom() + 1));
    FOwner.Paint();
    FCanvas.ClearClip();
    FPainting = false;
    const QRegion unshown = QRegion(area) - Shown;
    if (!unshown.isEmpty()) update(unshown);
  }

  // Paints every pixel of Region from the surface, a rectangle at a time: the device pixels under
  // each copied one to one. At a whole ratio each copy is clipped to its own rectangle, which lets
  // the toolkit copy whole rows at once (its own clip is the whole region); at a fractional one
  // each copy reaches one logical pixel further each way, left to the toolkit's clip, so that the
  // window's own rounding of Region to device pixels is covered too. Pixels beyond the surface's
  // bound take the form's colour.
  void Show(QPainter& Painter, const QRegion& Region) {
    const double ratio = FSurface.devicePixelRatio();
    for (const QRect& area : Region) {
      if (IsWhole(ratio)) Painter.setClipRect(area);
      if (!CoversClientArea()) Painter.fillRect(area, ToQColor(FOwner.Color()));
      const QRect source = DeviceArea(Covering(area));
      if (source.isEmpty()) continue;
      const QRectF target(source.x() / ratio, source.y() / ratio, source.width() / ratio,
                          source.height() / ratio);
      Painter.drawImage(target, FSurface, source);
    }
  }

  bool CoversClientArea() const {
    const double ratio = FSurface.devicePixelRatio();
    return FSurface.width() >= std::ceil(width() * ratio) &&
           FSurface.height() >= std::ceil(height() * ratio);
  }

  TForm& FOwner;
  QImage FSurface;
  TCanvas FCanvas;
  QRect FInvalid;
  QRegion FChanged;
  bool FPainting = false;
  QWindow* FWatched = nullptr;
};

TForm::TForm() : FWindow(std::make_unique<QMainWindow>()), FClient(new ClientArea(*this)) {
  FWindow->setCentralWidget(FClient);
  FClient->setMinimumSize(0, 0);
  // The client area takes the keys whenever the window has the keyboard focus.
  FClient->setFocus();
  InstallBoardAccessibility();
  SetBoardCells(FClient, nullptr);
}

TForm::~TForm() = default;

void TForm::SetCaption(const std::string& Caption) {
  FWindow->setWindowTitle(QString::fromStdString(Caption));
}

void TForm::SetBounds(int Left, int Top, int Width, int Height) {
  FWindow->move(Left, Top);
  FWindow->resize(Width, Height);
}

void TForm::SetColor(TColor Color) {
  FColor = Color;
  FClient->Invalidate(FClient->rect());
}

namespace {
// The menu bar's height when the window is Width pixels wide (a narrow bar wraps).
int MenuBarHeight(QMainWindow& Window, int Width) {
  QMenuBar* bar = Window.menuBar();
  const int height = bar->heightForWidth(Width);
  return height > 0 ? height : bar->sizeHint().height();
}

// Where a window of Size placed at Place lies within Available: moved just enough, and its
// top-left corner inside where it is larger.
QPoint FittedPosition(const QPoint& Place, const QSize& Size, const QRect& Available) {
  const int left =
      std::max(Available.left(), std::min(Place.x(), Available.right() + 1 - Size.width()));
  const int top =
      std::max(Available.top(), std::min(Place.y(), Available.bottom() + 1 - Size.height()));
  return QPoint(left, top);
}
}  // namespace

int TForm::ClientWidth() const {
  return FWindow->width();
}

int TForm::ClientHeight() const {
  return FWindow->height() - MenuBarHeight(*FWindow, FWindow->width());
}

void TForm::SetClientWidth(int Width) {
  const int clientHeight = ClientHeight();
  FWindow->resize(Width, clientHeight + MenuBarHeight(*FWindow, Width));
}

void TForm::SetClientHeight(int Height) {
  FWindow->resize(FWindow->width(), Height + MenuBarHeight(*FWindow, FWindow->width()));
}

TCanvas& TForm::Canvas() {
  return FClient->Canvas();
}

void TForm::Show() {
  if (const QScreen* screen = FWindow->screen()) {
    FWindow->move(FittedPosition(FWindow->pos(), FWindow->frameGeometry().size(),
                                 screen->availableGeometry()));
  }
  FWindow->show();
}

void TForm::Paint() {
  if (FOnPaint) HandlerGuard.Guard(FOnPaint);
}

void TForm::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (FOnMouseDown) HandlerGuard.Guard([&] { FOnMouseDown(Button, Shift, X, Y); });
}

void TForm::KeyDown(TKey Key, TShiftState Shift) {
  if (FOnKeyDown) HandlerGuard.Guard([&] { FOnKeyDown(Key, Shift); });
}

void TForm::PaletteChanged() {
  if (FOnPaletteChange) HandlerGuard.Guard(FOnPaletteChange);
  FClient->Invalidate(FClient->rect());
}

void TForm::SetAccessibleCells(AccessibleCells* Cells) {
  SetBoardCells(FClient, Cells);
}

void TForm::SetAccessibleText(const std::string& Name, const std::string& Description) {
  FClient->setAccessibleName(QString::fromStdString(Name));
  FClient->setAccessibleDescription(QString::fromStdString(Description));
}

bool TForm::AccessibilityHeard() const {
  return BoardHeard();
}

void TForm::CellChanged(int Row, int Col) {
  BoardCellChanged(FClient, Row, Col);
}

void TForm::CurrentCellMoved() {
  BoardCurrentCellMoved(FClient);
}

void TForm::Announce(const std::string& Text) {
  AnnounceOnBoard(FClient, QString::fromStdString(Text));
}
