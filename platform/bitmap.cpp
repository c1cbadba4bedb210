// The bitmap: reads a BMP file a chunk at a time as it decodes it, and keeps the pixels as the
// canvas's QImage.
#include "platform/bitmap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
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

// The bytes of an open regular file, front to back. A file that grows past MaxFileSize while it
// is read is refused as too large.
class TFileSource : public TBmpSource {
 public:
  TFileSource(const std::string& FileName, const TFileDescriptor& File)
      : FFileName(FileName), FFile(File) {}

  std::size_t Read(std::uint8_t* Into, std::size_t Count) override {
    for (;;) {
      const ssize_t got = read(FFile.Get(), Into, Count);
      if (got < 0) {
        if (errno == EINTR) continue;
        FailToOpen(FFileName, errno);
      }
      FOffset += static_cast<std::uint64_t>(got);
      if (FOffset > MaxFileSize) throw std::runtime_error("Bitmap image is too large");
      return static_cast<std::size_t>(got);
    }
  }

  void Skip(std::uint64_t Count) override {
    if (lseek(FFile.Get(), static_cast<off_t>(Count), SEEK_CUR) < 0) FailToOpen(FFileName, errno);
    FOffset += Count;
  }

  std::uint64_t Remaining() const override {
    struct stat status {};
    if (fstat(FFile.Get(), &status) != 0) FailToOpen(FFileName, errno);
    const auto size = static_cast<std::uint64_t>(status.st_size);
    return size > FOffset ? size - FOffset : 0;
  }

 private:
  const std::string& FFileName;
  const TFileDescriptor& FFile;
  std::uint64_t FOffset = 0;
};

// Whether the file holds no byte at all, whatever its size says.
bool IsEmpty(const std::string& FileName, const TFileDescriptor& File) {
  for (;;) {
    std::uint8_t first;
    const ssize_t got = pread(File.Get(), &first, 1, 0);
    if (got >= 0) return got == 0;
    if (errno != EINTR) FailToOpen(FileName, errno);
  }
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
  struct stat status {};
  const TFileDescriptor file = OpenRegularFile(FileName, status);
  if (static_cast<std::uint64_t>(status.st_size) > MaxFileSize) {
    throw std::runtime_error("Bitmap image is too large");
  }
  if (IsEmpty(FileName, file)) {
    if (CheckSize) CheckSize(0, 0);
    return;
  }
  TFileSource source(FileName, file);
  FImage = WrapPixels(DecodeBmp(source, MaxDecodedBytes, CheckSize));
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
