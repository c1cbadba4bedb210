// TForm on a QMainWindow whose central widget is the form's client area, and its menu.
#include "platform/forms.h"

#include <QAction>
#include <QBackingStore>
#include <QEvent>
#include <QImage>
#include <QMainWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QWindow>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>

#include "platform/application.h"

namespace {

// Calls held between two frames beyond this many are dropped and the whole area drawn afresh
// instead: a window that is never painted (hidden, or not yet shown) must not gather drawing
// without end. One frame of the game holds a few dozen calls at most.
constexpr std::size_t MaxHeldCalls = 4096;

QColor ToQColor(TColor Color) {
  return QColor::fromRgb(ColorToRGB(Color));
}

// Where the client area lies in its window's pixels, and at what ratio: a change of any of them
// leaves the window's pixels of the client area stale.
struct TPlacement {
  QRect Device;
  double Ratio = 0;
  bool operator==(const TPlacement& Other) const {
    return Device == Other.Device && Ratio == Other.Ratio;
  }
};

}  // namespace

// The client area. Its pixels live in the window's own backing store, written only while the
// window paints: drawing on the canvas between frames is held and drawn, in order, at the next
// frame, which the drawing asks for at once. The system's own requests to redraw (first show, a
// resize, uncovering, a move to a screen of another scale) become a fill with the form's colour
// followed by the form's OnPaint, clipped to the part to redraw, after the held drawing.
class ClientArea : public QWidget {
 public:
  explicit ClientArea(TForm& Owner) : FOwner(Owner) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
    FCanvas.SetHeld(true);
    FCanvas.SetOnChanged([this](const TRect& Area) {
      if (FPainting) return;
      update(ScreenArea(Area));
      if (FCanvas.HeldCalls() > MaxHeldCalls) {
        FCanvas.DropHeld();
        Invalidate(rect());
      }
    });
  }

  TCanvas& Canvas() { return FCanvas; }

  // The system asks for Area (in client coordinates) to be drawn afresh.
  void Invalidate(const QRect& Area) {
    MarkInvalid(Area);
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

  void resizeEvent(QResizeEvent*) override { Invalidate(rect()); }

  void paintEvent(QPaintEvent* Event) override {
    QImage* window = WindowPixels();
    if (!window) {
      PaintElsewhere();
      return;
    }
    const TPlacement placement = PlacementIn(*window);
    // Moved within the window, or to another scale: the pixels there are not this area's, and
    // the whole area is drawn afresh. The window's pixels are written only where this frame
    // shows them (elsewhere the display may still be reading them): a frame that shows less than
    // the whole area leaves it to the next one.
    if (!(placement == FPlacement)) {
      FPlacement = placement;
      MarkInvalid(rect());
      if (!(QRegion(rect()) - Event->region()).isEmpty()) {
        update();
        return;
      }
    }
    QImage client = ClientPixels(*window, placement);
    Draw(client);
  }

  // The toolkit delivers the second press of a double click as a press too (followed by a
  // double-click event, which is left alone so the press is not counted twice).
  void mousePressEvent(QMouseEvent* Event) override { Press(Event); }

 private:
  void WatchExposure() {
    QWindow* handle = window()->windowHandle();
    if (!handle || handle == FWatched) return;
    if (FWatched) FWatched->removeEventFilter(this);
    FWatched = handle;
    FWatched->installEventFilter(this);
  }

  void MarkInvalid(const QRect& Area) {
    FInvalid |= Area & rect();
    // Everything held would be painted over.
    if (FInvalid == rect()) FCanvas.DropHeld();
  }

  // The window's pixels when this paint goes to its backing store; null when the toolkit paints
  // the area elsewhere (a grab).
  QImage* WindowPixels() {
    QBackingStore* store = backingStore();
    if (!store) return nullptr;
    QPainter painter(this);
    const QPaintEngine* engine = painter.paintEngine();
    QPaintDevice* target = engine ? engine->paintDevice() : nullptr;
    if (!target || target != store->paintDevice() || target->devType() != QInternal::Image) {
      return nullptr;
    }
    return static_cast<QImage*>(target);
  }

  // The client area's device pixels in Window: from the device edge of its logical top-left
  // corner, client size x ratio rounded up, within the window's pixels.
  TPlacement PlacementIn(const QImage& Window) const {
    const double ratio = devicePixelRatioF();
    const QPoint origin = mapTo(window(), QPoint(0, 0));
    const QRect device(ToDevice(origin.x(), ratio), ToDevice(origin.y(), ratio),
                       static_cast<int>(std::ceil(width() * ratio)),
                       static_cast<int>(std::ceil(height() * ratio)));
    return {device & Window.rect(), ratio};
  }

  // The client area's pixels in Window as an image of their own, sharing them.
  static QImage ClientPixels(QImage& Window, const TPlacement& Placement) {
    const QRect& area = Placement.Device;
    uchar* first =
        Window.bits() + area.top() * Window.bytesPerLine() + area.left() * (Window.depth() / 8);
    QImage client(first, area.width(), area.height(), Window.bytesPerLine(), Window.format());
    client.setDevicePixelRatio(Placement.Ratio);
    return client;
  }

  // Draws the held calls on Surface, then the part to draw afresh.
  void Draw(QImage& Surface) {
    FPainting = true;
    FCanvas.SetSurface(&Surface);
    FCanvas.DrawHeld();
    if (!FInvalid.isEmpty()) RedrawInvalidPart(Surface);
    FCanvas.SetSurface(nullptr);
    FPainting = false;
  }

  // A paint that does not reach the window (a grab): the whole area drawn afresh on an image of
  // its own, shown there; the window's own pixels and the held drawing wait for its next frame.
  void PaintElsewhere() {
    const double ratio = devicePixelRatioF();
    QImage area(static_cast<int>(std::ceil(width() * ratio)),
                static_cast<int>(std::ceil(height() * ratio)), QImage::Format_RGB32);
    area.setDevicePixelRatio(ratio);
    const QRect invalid = FInvalid;
    FInvalid = rect();
    FPainting = true;
    FCanvas.SetSurface(&area);
    RedrawInvalidPart(area);
    FCanvas.SetSurface(nullptr);
    FPainting = false;
    FInvalid = invalid;
    QPainter(this).drawImage(QPoint(0, 0), area);
  }

  // The part of the window to show again after the canvas changed Area: at a fractional ratio
  // one logical pixel more each way, as the window's own rounding of a logical area to device
  // pixels may differ from the canvas's by one.
  QRect ScreenArea(const TRect& Area) const {
    const QRect area(Area.Left, Area.Top, Area.Width(), Area.Height());
    const double ratio = devicePixelRatioF();
    return ratio == std::floor(ratio) ? area : area.adjusted(-1, -1, 1, 1);
  }

  // The device pixels of the logical Area on Surface, reaching the surface's edge where Area
  // reaches the client area's edge (the last device pixels may lie beyond the last whole
  // logical one).
  QRect DeviceArea(const QRect& Area, const QImage& Surface) const {
    const TRect device =
        ToDevice(Rect(Area.left(), Area.top(), Area.right() + 1, Area.bottom() + 1),
                 Surface.devicePixelRatio());
    const int right = Area.right() + 1 >= width() ? Surface.width() : device.Right;
    const int bottom = Area.bottom() + 1 >= height() ? Surface.height() : device.Bottom;
    return QRect(QPoint(device.Left, device.Top), QPoint(right - 1, bottom - 1));
  }

  void RedrawInvalidPart(QImage& Surface) {
    const QRect area = FInvalid;
    FInvalid = QRect();
    {
      // Device pixels, whatever the surface's ratio.
      QImage device(Surface.bits(), Surface.width(), Surface.height(), Surface.bytesPerLine(),
                    Surface.format());
      QPainter fill(&device);
      fill.fillRect(DeviceArea(area, Surface), ToQColor(FOwner.Color()));
    }
    FCanvas.SetClip(Rect(area.left(), area.top(), area.right() + 1, area.bottom() + 1));
    FCanvas.SetHeld(false);
    FOwner.Paint();
    FCanvas.SetHeld(true);
    FCanvas.ClearClip();
  }

  void Press(QMouseEvent* Event) {
    TMouseButton button;
    switch (Event->button()) {
      case Qt::LeftButton:
        button = mbLeft;
        break;
      case Qt::RightButton:
        button = mbRight;
        break;
      case Qt::MiddleButton:
        button = mbMiddle;
        break;
      default:
        return;
    }
    const QPoint at = Event->position().toPoint();
    FOwner.MouseDown(button, static_cast<TShiftState>(Event->modifiers()), at.x(), at.y());
  }

  TForm& FOwner;
  TCanvas FCanvas;
  QRect FInvalid;
  TPlacement FPlacement;
  bool FPainting = false;
  QWindow* FWatched = nullptr;
};

std::string TMenuItem::Caption() const {
  return FAction->text().remove('&').toStdString();
}

void TMenuItem::Click() {
  if (FOnClick) Application.Guard(FOnClick);
}

TMenuItem& TMainMenu::Add(const std::string& Caption) {
  QString text = QString::fromStdString(Caption);
  if (!text.contains('&')) {
    // Like the platform's automatic access keys: the first letter no earlier item has taken.
    for (int i = 0; i < text.size(); ++i) {
      const char letter = static_cast<char>(std::toupper(text[i].toLatin1()));
      if (std::isalnum(static_cast<unsigned char>(letter)) &&
          FTakenKeys.find(letter) == std::string::npos) {
        FTakenKeys += letter;
        text.insert(i, '&');
        break;
      }
    }
  }
  QAction* action = FOwner.Handle()->menuBar()->addAction(text);
  FItems.push_back(std::make_unique<TMenuItem>(action));
  TMenuItem* item = FItems.back().get();
  QObject::connect(action, &QAction::triggered, [item] { item->Click(); });
  return *item;
}

TForm::TForm() : FWindow(std::make_unique<QMainWindow>()), FClient(new ClientArea(*this)) {
  FWindow->setCentralWidget(FClient);
  FClient->setMinimumSize(0, 0);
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
  FWindow->show();
}

void TForm::Paint() {
  if (FOnPaint) Application.Guard(FOnPaint);
}

void TForm::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (FOnMouseDown) Application.Guard([&] { FOnMouseDown(Button, Shift, X, Y); });
}
