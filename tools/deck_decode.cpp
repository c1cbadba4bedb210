// Headers, scaled decoding, damage found by the decoder, and the pool of threads that decodes a
// deck's pictures in parallel.
#include "tools/deck_decode.h"

#include <QImageIOHandler>
#include <QImageReader>
#include <QRect>
#include <QThread>
#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "tools/deck_files.h"

namespace {

constexpr std::int64_t MiB = std::int64_t{1} << 20;
// The toolkit's own bound on one decoding, used when a header does not tell the size.
constexpr int ToolkitAllocationLimitMiB = 128;
// A picture that cannot be cut to its square while decoding is decoded with its square this many
// times the card's side, then cut and smoothed: a cut between pixels blurs the card's edge less.
constexpr int CutMargin = 2;

// Where the toolkit's remarks on the picture this thread reads go; null while it reads none.
struct RemarkSink {
  bool All = false;  // every remark, or only those that tell of damage
  std::vector<std::string> Remarks;
};
thread_local RemarkSink* Sink = nullptr;
QtMessageHandler OtherMessages = nullptr;

// libjpeg decodes past missing or broken data, fills what it lacks with grey, and only remarks on
// it; remarks such as extraneous bytes before a marker, common in cameras' files, leave the
// picture whole.
bool TellsOfDamage(const QString& Remark) {
  return Remark.contains("premature end", Qt::CaseInsensitive) ||
         (Remark.startsWith("Corrupt JPEG data") && !Remark.contains("extraneous bytes"));
}

void CollectRemarks(QtMsgType Type, const QMessageLogContext& Context, const QString& Text) {
  if (Sink && (Sink->All || TellsOfDamage(Text))) {
    Sink->Remarks.push_back(Text.toStdString());
  } else if (OtherMessages) {
    OtherMessages(Type, Context, Text);
  }
}

void ListenForRemarks() {
  static std::once_flag installed;
  std::call_once(installed, [] { OtherMessages = qInstallMessageHandler(CollectRemarks); });
}

// Collects the toolkit's remarks made on this thread while it lives: all of them, or only those
// that tell of damage.
class ToolkitRemarks {
 public:
  explicit ToolkitRemarks(bool All) {
    ListenForRemarks();
    FSink.All = All;
    Sink = &FSink;
  }
  ~ToolkitRemarks() { Sink = nullptr; }
  ToolkitRemarks(const ToolkitRemarks&) = delete;
  ToolkitRemarks& operator=(const ToolkitRemarks&) = delete;

  bool Empty() const { return FSink.Remarks.empty(); }
  // " (the first remark)", or nothing when there was none.
  std::string First() const {
    return FSink.Remarks.empty() ? std::string() : " (" + FSink.Remarks.front() + ")";
  }

 private:
  RemarkSink FSink;
};

std::runtime_error CannotRead(const std::string& FileName, const std::string& Reason) {
  return std::runtime_error(CannotReadText(FileName, Reason));
}

// The name's extension, lower case: the hint the toolkit takes a format from before the contents.
QByteArray SuffixOf(const std::string& FileName) {
  const std::size_t slash = FileName.find_last_of('/');
  const std::size_t dot = FileName.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return QByteArray::fromStdString(FileName.substr(dot + 1)).toLower();
}

QRect CentredSquare(QSize Size) {
  const int side = std::min(Size.width(), Size.height());
  return QRect((Size.width() - side) / 2, (Size.height() - side) / 2, side, side);
}

int CeilDiv(std::int64_t Value, std::int64_t Divisor) {
  return static_cast<int>((Value + Divisor - 1) / Divisor);
}

// Stored scaled so that its shorter side is Side pixels, rounded up.
QSize CoverSize(QSize Stored, int Side) {
  const int shorter = std::min(Stored.width(), Stored.height());
  return QSize(CeilDiv(std::int64_t{Stored.width()} * Side, shorter),
               CeilDiv(std::int64_t{Stored.height()} * Side, shorter));
}

// JPEG decodes at 1/2, 1/4 or 1/8 of its size when the card needs no more pixels than that.
int JpegScaleDenominator(QSize Stored, int Size) {
  const int shorter = std::min(Stored.width(), Stored.height());
  int denominator = 1;
  while (denominator < 8 && shorter / (2 * denominator) >= Size) denominator *= 2;
  return denominator;
}

// The centred square moved and shrunk by less than Step pixels so that its corner and side are
// whole multiples of Step: the JPEG decoder scales a cut-out down only when they are, and decodes
// it whole otherwise.
QRect AlignedSquare(QSize Stored, int Step) {
  const int side = std::min(Stored.width(), Stored.height()) / Step * Step;
  return QRect((Stored.width() - side) / 2 / Step * Step,
               (Stored.height() - side) / 2 / Step * Step, side, side);
}

std::int64_t EstimateDecodeBytes(const QImageReader& Reader, QSize Stored, int Size) {
  if (!Stored.isValid()) return ToolkitAllocationLimitMiB * MiB;
  const int bytesPerPixel =
      std::max(4, QImage::toPixelFormat(Reader.imageFormat()).bitsPerPixel() / 8);
  std::int64_t pixels = std::int64_t{Stored.width()} * Stored.height();
  if (Reader.format() == "jpeg") {
    const int denominator = JpegScaleDenominator(Stored, Size);
    pixels =
        std::int64_t{CeilDiv(Stored.width(), denominator)} * CeilDiv(Stored.height(), denominator);
  }
  return pixels * bytesPerPixel;
}

int AllocationLimitMiB(std::int64_t DecodeBytes) {
  return std::max(ToolkitAllocationLimitMiB, CeilDiv(DecodeBytes, MiB) + 1);
}

// Region of Picture without copying its pixels when they lie on whole bytes; the result shares
// Picture's memory and must not outlive it.
QImage CutOut(const QImage& Picture, const QRect& Region) {
  if (Picture.depth() < 8) return Picture.copy(Region);
  const uchar* first = Picture.constScanLine(Region.top()) +
                       static_cast<std::size_t>(Region.left()) * (Picture.depth() / 8);
  QImage view(first, Region.width(), Region.height(), Picture.bytesPerLine(), Picture.format());
  view.setColorTable(Picture.colorTable());
  return view;
}

// Lays a premultiplied pixel over white: each channel gains what the pixel's alpha leaves out.
QRgb OverWhite(QRgb Pixel) {
  const int clear = 255 - qAlpha(Pixel);
  return qRgb(qRed(Pixel) + clear, qGreen(Pixel) + clear, qBlue(Pixel) + clear);
}

QImage Opaque(const QImage& Picture) {
  if (!Picture.hasAlphaChannel()) return Picture.convertToFormat(QImage::Format_RGB32);
  QImage opaque = Picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < opaque.height(); ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(opaque.scanLine(y));
    std::transform(row, row + opaque.width(), row, OverWhite);
  }
  return opaque.convertToFormat(QImage::Format_RGB32);
}

// Lets decodings start while their memory, added up, stays within a bound; one larger than the
// whole bound waits until it runs alone.
class DecodeBudget {
 public:
  explicit DecodeBudget(std::int64_t Bytes) : FFree(Bytes), FWhole(Bytes) {}

  std::int64_t Take(std::int64_t Bytes) {
    const std::int64_t share = std::min(Bytes, FWhole);
    std::unique_lock<std::mutex> lock(FMutex);
    FReturned.wait(lock, [&] { return FFree >= share; });
    FFree -= share;
    return share;
  }

  void Give(std::int64_t Share) {
    {
      const std::lock_guard<std::mutex> lock(FMutex);
      FFree += Share;
    }
    FReturned.notify_all();
  }

 private:
  std::mutex FMutex;
  std::condition_variable FReturned;
  std::int64_t FFree;
  const std::int64_t FWhole;
};

struct DecodedCard {
  bool Done = false;
  QImage Card;
  std::string Error;
};

DecodedCard DecodeOrTellWhy(const PictureHeader& Header, int Size) {
  DecodedCard decoded;
  try {
    decoded.Card = DecodeCard(Header, Size);
  } catch (const std::exception& e) {
    decoded.Error = e.what();
  }
  decoded.Done = true;
  return decoded;
}

// The workers of one DecodeCards: each takes the next picture not yet taken until none is left
// or they are told to stop.
class DecodeWorkers {
 public:
  DecodeWorkers(const std::vector<PictureHeader>& Headers, int Size)
      : FHeaders(Headers), FSize(Size), FCards(Headers.size()), FBudget(MaxDecodeBytes) {
    // The cores this process may run on, which a container or taskset may make fewer.
    const auto cores = static_cast<std::size_t>(std::max(1, QThread::idealThreadCount()));
    try {
      while (FThreads.size() < std::min(cores, Headers.size())) {
        FThreads.emplace_back([this] { Work(); });
      }
    } catch (const std::system_error&) {
      // Short of memory for another thread: those running do the work, or else this one.
      if (FThreads.empty()) Work();
    }
  }

  ~DecodeWorkers() {
    FStop = true;
    for (std::thread& thread : FThreads) thread.join();
  }

  DecodeWorkers(const DecodeWorkers&) = delete;
  DecodeWorkers& operator=(const DecodeWorkers&) = delete;

  DecodedCard WaitFor(std::size_t Index) {
    std::unique_lock<std::mutex> lock(FMutex);
    FDone.wait(lock, [&] { return FCards[Index].Done; });
    return std::move(FCards[Index]);
  }

 private:
  void Work() {
    for (std::size_t k = FNext++; k < FHeaders.size() && !FStop; k = FNext++) {
      const std::int64_t share = FBudget.Take(FHeaders[k].DecodeBytes);
      DecodedCard decoded = DecodeOrTellWhy(FHeaders[k], FSize);
      FBudget.Give(share);
      {
        const std::lock_guard<std::mutex> lock(FMutex);
        FCards[k] = std::move(decoded);
      }
      FDone.notify_all();
    }
  }

  const std::vector<PictureHeader>& FHeaders;
  const int FSize;
  std::vector<DecodedCard> FCards;
  DecodeBudget FBudget;
  std::mutex FMutex;
  std::condition_variable FDone;
  std::atomic<std::size_t> FNext{0};
  std::atomic<bool> FStop{false};
  std::vector<std::thread> FThreads;
};

}  // namespace

PictureHeader ReadPictureHeader(const std::string& FileName, int Size) {
  const std::unique_ptr<QFile> file = OpenPictureFile(FileName);
  // What the toolkit remarks on a header it cannot read says why; on a good one, the decoding
  // remarks again on what matters.
  const ToolkitRemarks remarks(true);
  QImageReader reader(file.get(), SuffixOf(FileName));
  if (!reader.canRead()) {
    throw CannotRead(FileName, reader.errorString().toStdString() + remarks.First());
  }
  PictureHeader header;
  header.FileName = FileName;
  header.Format = reader.format();
  if (reader.supportsOption(QImageIOHandler::Size)) {
    header.StoredSize = reader.size();
    if (header.StoredSize.isEmpty()) {
      throw CannotRead(
          FileName, "its size cannot be read: the file is damaged or cut short" + remarks.First());
    }
  }
  header.DecodeBytes = EstimateDecodeBytes(reader, header.StoredSize, Size);
  if (header.DecodeBytes > MaxDecodeBytes) {
    throw CannotRead(FileName, "its " + std::to_string(header.StoredSize.width()) + " x " +
                                   std::to_string(header.StoredSize.height()) + " pixels need " +
                                   std::to_string(header.DecodeBytes / MiB) +
                                   " MiB to decode, more than the " +
                                   std::to_string(MaxDecodeBytes / MiB) + " MiB allowed");
  }
  return header;
}

QImage DecodeCard(const PictureHeader& Header, int Size) {
  const std::unique_ptr<QFile> file = OpenPictureFile(Header.FileName);
  QImageReader reader(file.get(), Header.Format);
  reader.setAutoTransform(true);
  reader.setAllocationLimit(AllocationLimitMiB(Header.DecodeBytes));
  if (Header.StoredSize.isValid()) {
    const QRect square =
        AlignedSquare(Header.StoredSize, JpegScaleDenominator(Header.StoredSize, Size));
    const bool cuts = reader.supportsOption(QImageIOHandler::ClipRect);
    if (cuts) reader.setClipRect(square);
    if (reader.supportsOption(QImageIOHandler::ScaledSize)) {
      reader.setScaledSize(
          cuts ? QSize(Size, Size)
               : CoverSize(Header.StoredSize, std::min(square.width(), CutMargin * Size)));
    }
  }
  QImage picture;
  const ToolkitRemarks damage(false);
  if (!reader.read(&picture)) {
    throw CannotRead(Header.FileName, reader.errorString().toStdString());
  }
  if (!damage.Empty()) {
    throw CannotRead(Header.FileName, "the picture is damaged or cut short" + damage.First());
  }
  return SquarePicture(picture, Size);
}

std::vector<QImage> DecodeCards(const std::vector<PictureHeader>& Headers, int Size,
                                const DecodeProgress& Progress) {
  ListenForRemarks();
  DecodeWorkers workers(Headers, Size);
  std::vector<QImage> cards;
  cards.reserve(Headers.size());
  for (std::size_t k = 0; k < Headers.size(); ++k) {
    if (Progress)
      Progress(static_cast<int>(k + 1), static_cast<int>(Headers.size()), Headers[k].FileName);
    DecodedCard decoded = workers.WaitFor(k);
    if (!decoded.Error.empty()) throw std::runtime_error(decoded.Error);
    cards.push_back(std::move(decoded.Card));
  }
  return cards;
}

QImage SquarePicture(const QImage& Picture, int Size) {
  const QRect square = CentredSquare(Picture.size());
  if (square.width() == Size) return Opaque(Picture.copy(square));
  return Opaque(
      CutOut(Picture, square).scaled(Size, Size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}
