// How long pairs-deck's make takes on a folder of 20 photos of 4000 x 3000, against the floor a
// photo needs anyway: each decoded already scaled down by the toolkit, one after the other on one
// thread. Both are timed in turn within each iteration, so a busy machine slows both alike; the
// ratio of their sums is the figure, within its budget of 1.3.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "deck/deck.h"

namespace {

constexpr int Photos = 20;
constexpr int PhotoWidth = 4000;
constexpr int PhotoHeight = 3000;
constexpr double RatioBudget = 1.3;

// Colours that change smoothly across the picture, as skies and walls do, with the grain of a
// camera's sensor on top: it keeps the JPEG about as large as a phone's photo of this size.
QImage PhotoLike(int Seed) {
  QImage photo(PhotoWidth, PhotoHeight, QImage::Format_RGB32);
  std::uint32_t grain = 2463534242u + static_cast<std::uint32_t>(Seed);
  for (int y = 0; y < PhotoHeight; ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(photo.scanLine(y));
    for (int x = 0; x < PhotoWidth; ++x) {
      grain ^= grain << 13;
      grain ^= grain >> 17;
      grain ^= grain << 5;
      const int noise = static_cast<int>(grain & 15) - 8;
      const int red = (x * 200 / PhotoWidth + Seed * 11) % 224 + 16 + noise;
      const int green = (y * 200 / PhotoHeight + Seed * 23) % 224 + 16 + noise;
      const int blue = ((x + y) * 100 / PhotoWidth + Seed * 37) % 224 + 16 + noise;
      row[x] = qRgb(red, green, blue);
    }
  }
  return photo;
}

// The photos of one format in a temporary folder, made once per run.
class PhotoFolder {
 public:
  explicit PhotoFolder(const char* Format) {
    if (!FFolder.isValid()) throw std::runtime_error("no temporary folder");
    const QString suffix = QString(Format).toLower();
    for (int k = 0; k < Photos; ++k) {
      const QString name = FFolder.filePath(QString("photo%1.%2").arg(k).arg(suffix));
      if (!PhotoLike(k).save(name, Format, 90)) throw std::runtime_error("cannot write a photo");
      FNames.push_back(name.toStdString());
    }
  }

  const std::vector<std::string>& Names() const { return FNames; }
  std::string Output() const { return FFolder.filePath("pictures.bmp").toStdString(); }

 private:
  QTemporaryDir FFolder;
  std::vector<std::string> FNames;
};

const PhotoFolder& Jpegs() {
  static const PhotoFolder folder("JPEG");
  return folder;
}

const PhotoFolder& Pngs() {
  static const PhotoFolder folder("PNG");
  return folder;
}

// The floor: each photo decoded by the toolkit straight to the size that covers a card.
void ScaledDecodes(const std::vector<std::string>& Names) {
  const int cover = DefaultPictureSize * PhotoWidth / PhotoHeight;
  for (const std::string& name : Names) {
    QImageReader reader(QString::fromStdString(name));
    reader.setScaledSize(QSize(cover, DefaultPictureSize));
    const QImage picture = reader.read();
    if (picture.isNull()) throw std::runtime_error("cannot decode " + name);
    benchmark::DoNotOptimize(picture.constBits());
  }
}

double Seconds(const QElapsedTimer& Timer) {
  return static_cast<double>(Timer.nsecsElapsed()) * 1e-9;
}

// Reports make's time per iteration; the counters give both times and their ratio.
void MakeAgainstScaledDecodes(benchmark::State& State, const PhotoFolder& Folder) {
  double floorSeconds = 0;
  double makeSeconds = 0;
  for (auto _ : State) {
    QElapsedTimer timer;
    timer.start();
    ScaledDecodes(Folder.Names());
    floorSeconds += Seconds(timer);
    timer.restart();
    MakeStrip(Folder.Output(), Folder.Names(), DefaultPictureSize);
    const double make = Seconds(timer);
    makeSeconds += make;
    State.SetIterationTime(make);
  }
  const double iterations = static_cast<double>(State.iterations());
  State.counters["scaled_decode_ms"] = 1000 * floorSeconds / iterations;
  State.counters["make_ms"] = 1000 * makeSeconds / iterations;
  State.counters["ratio"] = makeSeconds / floorSeconds;
  State.counters["budget"] = RatioBudget;
}

void BM_MakeOn20Jpegs(benchmark::State& State) {
  MakeAgainstScaledDecodes(State, Jpegs());
}

void BM_MakeOn20Pngs(benchmark::State& State) {
  MakeAgainstScaledDecodes(State, Pngs());
}

}  // namespace

BENCHMARK(BM_MakeOn20Jpegs)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(5);
BENCHMARK(BM_MakeOn20Pngs)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(5);
