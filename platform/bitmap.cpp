// The bitmap: reads a BMP file whole, decodes it and keeps the pixels as the canvas's QImage.
#include "platform/bitmap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "platform/bmp_decoder.h"

namespace {

// Uncompressed pixels take at most MaxDecodedBytes in the file, RLE codes for as many pixels
// less; with a generous allowance for the headers and the palette, a bigger file is refused
// before it is read.
constexpr std::uint64_t MaxFileSize = MaxDecodedBytes + (std::uint64_t{1} << 20);

// The name as the user would see it in full: relative names in the current directory.
std::string FullPath(const std::string& FileName) {
  if (!FileName.empty() && FileName[0] == '/') return FileName;
  std::vector<char> directory(4096);
  while (getcwd(directory.data(), directory.size()) == nullptr) {
    if (errno != ERANGE) return FileName;
    directory.resize(directory.size() * 2);
  }
  return std::string(directory.data()) + "/" + FileName;
}

[[noreturn]] void FailToOpen(const std::string& FileName, const std::string& Reason) {
  throw std::runtime_error("Cannot open file \"" + FullPath(FileName) + "\". " + Reason);
}

[[noreturn]] void FailToOpen(const std::string& FileName, int Error) {
  FailToOpen(FileName, std::strerror(Error));
}

const char* const NotARegularFile = "Not a regular file";

// Closes the descriptor on every way out. Nothing was written through it, so closing can lose
// nothing and its result carries no news.
class TFileDescriptor {
 public:
  explicit TFileDescriptor(int Descriptor) : FDescriptor(Descriptor) {}
  ~TFileDescriptor() {
    if (FDescriptor >= 0) close(FDescriptor);
  }
  TFileDescriptor(TFileDescriptor&& Other) noexcept : FDescriptor(Other.FDescriptor) {
    Other.FDescriptor = -1;
  }
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;
  int Get() const { return FDescriptor; }

 private:
  int FDescriptor;
};

// Opens FileName for reading when it holds a regular file, and gives its status. A FIFO, a
// socket or a device is refused: its data may never come, or never end. Opening does not wait (a
// FIFO without a writer would hold open() for ever) and never makes a terminal the game's own;
// what was opened is judged, not what the name showed a moment before.
TFileDescriptor OpenRegularFile(const std::string& FileName, struct stat& Status) {
  TFileDescriptor file(open(FileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.Get() < 0) {
    const int error = errno;
    // A socket cannot be opened at all, and the system's reason would not say why.
    if (error == ENXIO && stat(FileName.c_str(), &Status) == 0 && S_ISSOCK(Status.st_mode)) {
      FailToOpen(FileName, NotARegularFile);
    }
    FailToOpen(FileName, error);
  }
  if (fstat(file.Get(), &Status) != 0) FailToOpen(FileName, errno);
  if (S_ISDIR(Status.st_mode)) FailToOpen(FileName, EISDIR);
  if (!S_ISREG(Status.st_mode)) FailToOpen(FileName, NotARegularFile);
  const int flags = fcntl(file.Get(), F_GETFL);
  if (flags < 0 || fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    FailToOpen(FileName, errno);
  }
  return file;
}

// Reads the whole file, refusing one longer than MaxFileSize without reading on. The size
// fstat gives is only a first guess: files can grow.
TUninitialisedVector<std::uint8_t> ReadWholeFile(const std::string& FileName) {
  struct stat status {};
  const TFileDescriptor file = OpenRegularFile(FileName, status);
  if (static_cast<std::uint64_t>(status.st_size) > MaxFileSize) {
    throw std::runtime_error("Bitmap image is too large");
  }

  TUninitialisedVector<std::uint8_t> data(static_cast<std::size_t>(status.st_size) + 1);
  std::size_t length = 0;
  for (;;) {
    if (length == data.size()) {
      if (length > MaxFileSize) throw std::runtime_error("Bitmap image is too large");
      data.resize(std::min<std::uint64_t>(2 * length, MaxFileSize + 1));
    }
    const ssize_t got = read(file.Get(), data.data() + length, data.size() - length);
    if (got < 0) {
      if (errno == EINTR) continue;
      FailToOpen(FileName, errno);
    }
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  data.resize(length);
  return data;
}

// Hands the decoded pixels to a QImage without copying them; the image frees them.
std::unique_ptr<QImage> WrapPixels(TDecodedBmp&& Decoded) {
  auto pixels = std::make_unique<TUninitialisedVector<std::uint32_t>>(std::move(Decoded.Pixels));
  auto image = std::make_unique<QImage>(
      reinterpret_cast<uchar*>(pixels->data()), Decoded.Width, Decoded.Height,
      static_cast<qsizetype>(Decoded.Width) * 4, QImage::Format_RGB32,
      [](void* Info) { delete static_cast<TUninitialisedVector<std::uint32_t>*>(Info); },
      pixels.get());
  pixels.release();
  return image;
}

}  // namespace

TBitmap::TBitmap() : FImage(std::make_unique<QImage>()), FCanvas(FImage.get()) {}

TBitmap::~TBitmap() = default;

void TBitmap::LoadFromFile(const std::string& FileName, const TSizeCheck& CheckSize) {
  // Empty first, so that a failed load leaves an empty bitmap and the old pixels are freed
  // before the new ones are made.
  FImage = std::make_unique<QImage>();
  FCanvas.SetSurface(FImage.get());
  const TUninitialisedVector<std::uint8_t> data = ReadWholeFile(FileName);
  if (data.empty()) {
    if (CheckSize) CheckSize(0, 0);
    return;
  }
  FImage = WrapPixels(DecodeBmp(data.data(), data.size(), MaxDecodedBytes, CheckSize));
  FCanvas.SetSurface(FImage.get());
}

int TBitmap::Width() const {
  return FImage->width();
}

int TBitmap::Height() const {
  return FImage->height();
}

void TBitmap::SetSize(int Width, int Height) {
  *FImage = QImage(Width, Height, QImage::Format_RGB32);
  FImage->fill(Qt::black);
  FCanvas.SetSurface(FImage.get());
}
