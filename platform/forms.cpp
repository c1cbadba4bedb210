// TForm on a QMainWindow whose central widget shows the form's drawing surface, and its menu.
#include "platform/forms.h"

#include <QAction>
#include <QEvent>
#include <QImage>
#include <QMainWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>
#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/application.h"

namespace {

// The surface never grows past this many device pixels either way, whatever size the window is
// given: no screen comes near it, and no board is larger.
constexpr int MaxSurfaceSide = 16384;

// Device pixels enough to cover Logical pixels at Ratio, up to the bound.
int SurfaceSide(int Logical, double Ratio) {
  return std::min(MaxSurfaceSide, static_cast<int>(std::ceil(Logical * Ratio)));
}

QColor ToQColor(TColor Color) {
  return QColor::fromRgb(ColorToRGB(Color));
}

}  // namespace

// The client area. It keeps the surface the canvas draws on, in the window's device pixels, and
// shows it; the system's own requests to redraw (first show, resize, uncovering, a move to a
// screen of another scale) become a fill with the form's colour followed by the form's OnPaint,
// clipped to the part to redraw.
class ClientSurface : public QWidget {
 public:
  explicit ClientSurface(TForm& Owner) : FOwner(Owner), FCanvas(&FImage) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
    FCanvas.SetOnChanged([this](const TRect& Area) {
      if (!FPainting) update(ScreenArea(Area));
    });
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

  void resizeEvent(QResizeEvent*) override { Rebuild(); }

  void paintEvent(QPaintEvent* Event) override {
    // The window's ratio changed (moved to another screen, or the screen's scale changed; the
    // toolkit repaints the window then): rebuild the surface and show it all afresh.
    if (FImage.devicePixelRatio() != devicePixelRatioF()) {
      Rebuild();
      update();
    }
    if (!FInvalid.isEmpty()) RedrawInvalidPart();
    QPainter painter(this);
    if (!CoversClientArea()) painter.fillRect(Event->rect(), ToQColor(FOwner.Color()));
    if (FImage.devicePixelRatio() == 1) {
      painter.drawImage(Event->rect(), FImage, Event->rect());
    } else {
      painter.drawImage(QPoint(0, 0), FImage);
    }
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

  // A surface of the client size in the window's device pixels, up to the bound, to be drawn
  // afresh as a whole.
  void Rebuild() {
    const double ratio = devicePixelRatioF();
    FImage =
        QImage(SurfaceSide(width(), ratio), SurfaceSide(height(), ratio), QImage::Format_RGB32);
    FImage.setDevicePixelRatio(ratio);
    FInvalid = rect();
  }

  bool CoversClientArea() const {
    const double ratio = FImage.devicePixelRatio();
    return FImage.width() >= std::ceil(width() * ratio) &&
           FImage.height() >= std::ceil(height() * ratio);
  }

  // The part of the window to show again after the canvas changed Area: at a fractional ratio
  // one logical pixel more each way, as the window's own rounding of a logical area to device
  // pixels may differ from the canvas's by one.
  QRect ScreenArea(const TRect& Area) const {
    const QRect area(Area.Left, Area.Top, Area.Width(), Area.Height());
    const double ratio = FImage.devicePixelRatio();
    return ratio == std::floor(ratio) ? area : area.adjusted(-1, -1, 1, 1);
  }

  // The device pixels of the logical Area, reaching the surface's edge where Area reaches the
  // client area's edge (the last device pixels may lie beyond the last whole logical one).
  QRect DeviceArea(const QRect& Area) const {
    const TRect device =
        ToDevice(Rect(Area.left(), Area.top(), Area.right() + 1, Area.bottom() + 1),
                 FImage.devicePixelRatio());
    const int right = Area.right() + 1 >= width() ? FImage.width() : device.Right;
    const int bottom = Area.bottom() + 1 >= height() ? FImage.height() : device.Bottom;
    return QRect(QPoint(device.Left, device.Top), QPoint(right - 1, bottom - 1));
  }

  void RedrawInvalidPart() {
    const QRect area = FInvalid;
    FInvalid = QRect();
    {
      // Device pixels, whatever the surface's ratio.
      QImage device(FImage.bits(), FImage.width(), FImage.height(), FImage.bytesPerLine(),
                    FImage.format());
      QPainter fill(&device);
      fill.fillRect(DeviceArea(area), ToQColor(FOwner.Color()));
    }
    FPainting = true;
    FCanvas.SetClip(Rect(area.left(), area.top(), area.right() + 1, area.bottom() + 1));
    FOwner.Paint();
    FCanvas.ClearClip();
    FPainting = false;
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
  QImage FImage;
  TCanvas FCanvas;
  QRect FInvalid;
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

TForm::TForm() : FWindow(std::make_unique<QMainWindow>()), FSurface(new ClientSurface(*this)) {
  FWindow->setCentralWidget(FSurface);
  FSurface->setMinimumSize(0, 0);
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
  FSurface->Invalidate(FSurface->rect());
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
  return FSurface->Canvas();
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
