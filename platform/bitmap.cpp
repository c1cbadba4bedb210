// The bitmap: reads a BMP file a chunk at a time as it decodes it, and keeps the pixels as the
// canvas's QImage.
#include "platform/bitmap.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "platform/bmp_decoder.h"
#include "platform/regular_file.h"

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

// Opens the strip when it is a regular file; anything else is refused with the game's texts.
TFileDescriptor OpenStripFile(const std::string& FileName, struct stat& Status) {
  TRegularFile opened = OpenRegularFile(FileName);
  switch (opened.Refusal) {
    case TOpenRefusal::None:
      break;
    case TOpenRefusal::System:
      FailToOpen(FileName, opened.Error);
    case TOpenRefusal::Folder:
      FailToOpen(FileName, EISDIR);
    case TOpenRefusal::NotRegular:
      FailToOpen(FileName, NotARegularFile);
  }
  Status = opened.Status;
  return std::move(opened.File);
}

// Decodes the open file, telling a failed read as a file that cannot be opened.
TDecodedBmp DecodeOpenFile(const std::string& FileName, const TFileDescriptor& File,
                           const TSizeCheck& CheckSize) {
  TDescriptorSource source(File.Get(), MaxFileSize);
  try {
    return DecodeBmp(source, MaxDecodedBytes, CheckSize);
  } catch (const std::system_error& e) {
    FailToOpen(FileName, e.code().value());
  }
}

// Whether the file holds no byte at all, whatever its size says.
bool IsEmpty(const std::string& FileName, const TFileDescriptor& File) {
  std::uint8_t first;
  try {
    return ReadAt(File.Get(), &first, 1, 0) == 0;
  } catch (const std::system_error& e) {
    FailToOpen(FileName, e.code().value());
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
  const TFileDescriptor file = OpenStripFile(FileName, status);
  if (static_cast<std::uint64_t>(status.st_size) > MaxFileSize) {
    throw std::runtime_error("Bitmap image is too large");
  }
  if (IsEmpty(FileName, file)) {
    if (CheckSize) CheckSize(0, 0);
    return;
  }
  FImage = WrapPixels(DecodeOpenFile(FileName, file, CheckSize));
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
