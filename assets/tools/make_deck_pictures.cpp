// Draws the default deck's pictures with plain QPainter shapes:
//   pairs-deck-pictures ASSETS_FOLDER
// writes ASSETS_FOLDER/deck/NN-<name>.png (200 x 200 each).
#include <QColor>
#include <QDir>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPolygonF>
#include <QTransform>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Sizes only the image and its frame. The shape functions use fixed coordinates on a 200 x 200
// grid, so changing this alone neither scales nor recentres them.
constexpr int PictureSize = 200;
const QPointF Centre(100, 100);
const QColor Background(0xF6, 0xF3, 0xEA);
const QColor Frame(0xC9, 0xC2, 0xB3);
constexpr double Pi = 3.14159265358979323846;

// Takes the corners in drawing order. Closing the path lets the outline run from the last corner
// back to the first.
QPainterPath Polygon(std::initializer_list<QPointF> Points) {
  QPainterPath path;
  path.addPolygon(QPolygonF(QList<QPointF>(Points)));
  path.closeSubpath();
  return path;
}

// A regular polygon (or, with an inner radius, a star) around Middle, its first corner on top.
QPainterPath RegularShape(QPointF Middle, int Corners, double Outer, double Inner = 0) {
  const bool star = Inner > 0;
  // A star alternates outer and inner points: 5 corners give 10 points, 36 degrees apart.
  const int points = star ? 2 * Corners : Corners;
  QPolygonF polygon;
  for (int i = 0; i < points; ++i) {
    const double radius = star && i % 2 == 1 ? Inner : Outer;
    // With y growing downwards, -Pi/2 points up and growing angles run clockwise. Hexagon's first
    // corner is therefore (100, 20).
    const double angle = -Pi / 2 + 2 * Pi * i / points;
    polygon << Middle + QPointF(radius * std::cos(angle), radius * std::sin(angle));
  }
  QPainterPath path;
  path.addPolygon(polygon);
  path.closeSubpath();
  return path;
}

QPainterPath Disc(QPointF Middle, double Radius) {
  QPainterPath path;
  path.addEllipse(Middle, Radius, Radius);
  return path;
}

// A line drawn with a round pen of the given width, as a shape that can be filled and outlined.
QPainterPath ThickLine(const QPainterPath& Line, double Width) {
  QPainterPathStroker stroker;
  stroker.setWidth(Width);
  stroker.setCapStyle(Qt::RoundCap);
  stroker.setJoinStyle(Qt::RoundJoin);
  // Merges the stroke's overlapping parts, whose inner edges the outline pen would otherwise
  // trace.
  return stroker.createStroke(Line).simplified();
}

QPainterPath Circle() {
  return Disc(Centre, 72);
}

QPainterPath Square() {
  QPainterPath path;
  path.addRect(36, 36, 128, 128);
  return path;
}

QPainterPath Triangle() {
  return Polygon({{100, 24}, {180, 166}, {20, 166}});
}

// Centred 6 below the middle because the lower tips reach down less than the top one reaches up:
// the star spans y from 24 to about 172.
QPainterPath Star() {
  return RegularShape({100, 106}, 5, 82, 34);
}

// A square on its corner with a half circle on each upper side.
QPainterPath Heart() {
  QPainterPath heart = Polygon({{100, 45}, {165, 110}, {100, 175}, {35, 110}});
  // Half the square's side, which is about 91.9. Each disc sits on the midpoint of an upper side,
  // such as (67.5, 77.5), so its diameter is exactly that side and the joins leave no step.
  const double radius = std::hypot(65.0, 65.0) / 2;
  heart = heart.united(Disc({67.5, 77.5}, radius));
  return heart.united(Disc({132.5, 77.5}, radius));
}

QPainterPath Diamond() {
  return Polygon({{100, 18}, {160, 100}, {100, 182}, {40, 100}});
}

QPainterPath Cross() {
  QPainterPath upright;
  upright.addRect(76, 28, 48, 144);
  QPainterPath across;
  across.addRect(28, 76, 144, 48);
  // Uniting the bars keeps their shared middle filled; as two rectangles in one path, odd-even
  // filling would leave a hole there.
  return upright.united(across);
}

QPainterPath Ring() {
  QPainterPath ring = Disc(Centre, 74);
  ring.addEllipse(Centre, 42, 42);  // the inner circle cuts the hole (odd-even fill)
  return ring;
}

// The cutting disc's centre lies about 39 from Centre, and 39 + 62 exceeds 74, so the cut breaks
// through the edge at the upper right instead of leaving a hole.
QPainterPath Crescent() {
  return Disc(Centre, 74).subtracted(Disc({136, 84}, 62));
}

QPainterPath Hexagon() {
  return RegularShape(Centre, 6, 80);
}

QPainterPath Arrow() {
  return Polygon({{24, 78}, {104, 78}, {104, 38}, {178, 100}, {104, 162}, {104, 122}, {24, 122}});
}

QPainterPath Spiral() {
  QPainterPath line;
  const int steps = 300;
  const double turns = 2.75;
  for (int i = 0; i <= steps; ++i) {
    const double t = static_cast<double>(i) / steps;
    const double angle = 2 * Pi * turns * t;
    // The radius grows from 6 to 72 over 2.75 turns, so neighbouring turns lie 24 apart. The
    // 16-wide line leaves a gap of 8, and the outline takes 5 of that.
    const QPointF point = Centre + QPointF(std::cos(angle), std::sin(angle)) * (6 + 66 * t);
    if (i == 0) {
      line.moveTo(point);
    } else {
      line.lineTo(point);
    }
  }
  return ThickLine(line, 16);
}

QPainterPath Bolt() {
  return Polygon({{122, 16}, {48, 114}, {94, 114}, {72, 184}, {154, 82}, {108, 82}, {140, 16}});
}

QPainterPath Drop() {
  QPainterPath drop;
  drop.moveTo(100, 18);
  drop.cubicTo(118, 56, 154, 92, 154, 126);
  // Starts at (154, 126), where the first curve ended, and the negative sweep runs clockwise under
  // the drop to (46, 126), where the next curve begins.
  drop.arcTo(QRectF(46, 72, 108, 108), 0, -180);
  drop.cubicTo(46, 92, 82, 56, 100, 18);
  drop.closeSubpath();
  return drop;
}

QPainterPath Flower() {
  QPainterPath petal;
  // Drawn around the origin, reaching upwards from it, so that each rotation swings the petal
  // about the flower's centre.
  petal.addEllipse(QPointF(0, -44), 24, 40);
  QPainterPath flower = Disc(Centre, 26);
  for (int i = 0; i < 6; ++i) {
    // Points are rotated first and then moved to Centre; the calls read in the opposite order.
    const QTransform turn = QTransform().translate(Centre.x(), Centre.y()).rotate(60.0 * i);
    flower = flower.united(turn.map(petal));
  }
  return flower;
}

QPainterPath House() {
  QPainterPath house =
      Polygon({{100, 22}, {178, 92}, {156, 92}, {156, 176}, {44, 176}, {44, 92}, {22, 92}});
  QPainterPath door;
  door.addRect(86, 124, 28, 52);
  // The door's lower edge lies on the house's base at y = 176, so the cut is a notch open at the
  // bottom and the outline follows it.
  return house.subtracted(door);
}

QPainterPath Clover() {
  QPainterPath clover = Disc({100, 62}, 34);
  clover = clover.united(Disc({62, 116}, 34));
  clover = clover.united(Disc({138, 116}, 34));
  // Fills the gap between the leaves: Centre is 38 from the top leaf's middle and about 41 from
  // the others, beyond their radius of 34. The stem also starts inside this disc.
  clover = clover.united(Disc({100, 100}, 20));
  QPainterPath stem;
  stem.moveTo(100, 110);
  stem.quadTo(104, 150, 124, 180);
  return clover.united(ThickLine(stem, 14));
}

QPainterPath Bars() {
  QPainterPath bars;
  for (int top : {34, 86, 138}) bars.addRoundedRect(30, top, 140, 30, 8, 8);
  return bars;
}

QPainterPath Wave() {
  QPainterPath waves;
  for (double middle : {72.0, 128.0}) {
    QPainterPath line;
    line.moveTo(30, middle);
    // One period is 70 wide, so the 140 units hold two full waves that start and end at the middle
    // height.
    for (int x = 30; x <= 170; x += 2) line.lineTo(x, middle + 18 * std::sin((x - 30) * Pi / 35));
    waves = waves.united(ThickLine(line, 18));
  }
  return waves;
}

QPainterPath Chequer() {
  QPainterPath squares;
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      // Picks the four corners and the centre. These squares touch only at their corners, so one
      // path can hold them without overlaps.
      if ((row + col) % 2 == 0) squares.addRect(34 + 44 * col, 34 + 44 * row, 44, 44);
    }
  }
  return squares;
}

struct Picture {
  const char* Name;
  QColor Colour;
  std::function<QPainterPath()> Shape;
};

// Twenty pictures, each its own shape and colour, so two cards are told apart at a glance.
const std::vector<Picture>& Pictures() {
  // The order sets the file numbers. Inserting an entry renumbers those after it, and files saved
  // under the old names stay in the folder.
  static const std::vector<Picture> pictures = {
      {"circle", QColor(0xD6, 0x28, 0x28), Circle},
      {"square", QColor(0x1D, 0x4E, 0xD8), Square},
      {"triangle", QColor(0x2E, 0x9E, 0x3E), Triangle},
      {"star", QColor(0xF2, 0xB8, 0x07), Star},
      {"heart", QColor(0xE0, 0x3C, 0xA0), Heart},
      {"diamond", QColor(0xF0, 0x78, 0x18), Diamond},
      {"cross", QColor(0x0F, 0x8B, 0x8D), Cross},
      {"ring", QColor(0x7B, 0x2F, 0xBE), Ring},
      {"crescent", QColor(0x14, 0x24, 0x6B), Crescent},
      {"hexagon", QColor(0x8A, 0x5A, 0x2B), Hexagon},
      {"arrow", QColor(0x33, 0x33, 0x33), Arrow},
      {"spiral", QColor(0x8C, 0x10, 0x34), Spiral},
      {"bolt", QColor(0x9B, 0xCF, 0x1F), Bolt},
      {"drop", QColor(0x3F, 0xA9, 0xF5), Drop},
      {"flower", QColor(0xB5, 0x8B, 0xEA), Flower},
      {"house", QColor(0x6E, 0x7A, 0x10), House},
      {"clover", QColor(0xF5, 0x9A, 0xB8), Clover},
      {"bars", QColor(0x90, 0x90, 0x90), Bars},
      {"wave", QColor(0x00, 0xC2, 0xC7), Wave},
      {"chequer", QColor(0xC8, 0x9B, 0x5E), Chequer},
  };
  return pictures;
}

QImage DrawPicture(const Picture& Picture) {
  QImage image(PictureSize, PictureSize, QImage::Format_RGB32);
  image.fill(Background);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // The 4-wide pen is centred 2 inside the edge, so the frame fills the outermost 4 pixels. No
  // brush is set yet, which keeps the background inside it.
  painter.setPen(QPen(Frame, 4));
  painter.drawRect(QRectF(2, 2, PictureSize - 4, PictureSize - 4));
  // A factor of 170 divides the colour's brightness by 1.7. Half of the 5-wide outline falls
  // outside the shape, so Circle's radius of 72 reaches 74.5.
  painter.setPen(QPen(Picture.Colour.darker(170), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Picture.Colour);
  painter.drawPath(Picture.Shape());
  return image;
}

bool Save(const QImage& Image, const QString& FileName) {
  if (Image.save(FileName, "PNG")) return true;
  std::fprintf(stderr, "Cannot write \"%s\".\n", qPrintable(FileName));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: pairs-deck-pictures ASSETS_FOLDER\n");
    return 2;
  }
  const QDir assets(QString::fromLocal8Bit(argv[1]));
  // Also succeeds when the folder already exists, so the tool can be run again over its earlier
  // output.
  if (!assets.mkpath("deck")) {
    std::fprintf(stderr, "Cannot create \"%s\".\n", qPrintable(assets.filePath("deck")));
    return 1;
  }
  int number = 0;
  for (const Picture& picture : Pictures()) {
    // Numbers start at 1 and are padded to two digits, as in deck/01-circle.png.
    const QString name =
        QString("deck/%1-%2.png").arg(++number, 2, 10, QChar('0')).arg(picture.Name);
    // Stops at the first failure, which Save has already reported; pictures written before it
    // remain.
    if (!Save(DrawPicture(picture), assets.filePath(name))) return 1;
  }
  return 0;
}
