// Walking a GIF file's blocks to its trailer.
#include "deck/gif_blocks.h"

#include <cstdint>

namespace {

constexpr int SignatureBytes = 6;         // "GIF87a" or "GIF89a"
constexpr int ScreenDescriptorBytes = 7;  // width, height, flags, background, aspect
constexpr int ImageDescriptorBytes = 9;   // left, top, width, height, flags
constexpr std::uint8_t ExtensionIntroducer = 0x21;
constexpr std::uint8_t ImageSeparator = 0x2C;
constexpr std::uint8_t Trailer = 0x3B;
constexpr std::uint8_t HasColourTable = 0x80;

// Reads what the walk needs, and tells when the data ended under it.
class BlockReader {
 public:
  explicit BlockReader(QIODevice& Gif) : FGif(Gif) {}

  bool Ended() const { return FEnded; }

  std::uint8_t Byte() {
    char byte = 0;
    if (!FEnded && FGif.read(&byte, 1) != 1) FEnded = true;
    return static_cast<std::uint8_t>(byte);
  }

  // Passes over Count bytes, which must all be there.
  void Skip(qint64 Count) {
    if (FEnded) return;
    if (FGif.pos() + Count > FGif.size()) {
      FEnded = true;
      return;
    }
    FGif.seek(FGif.pos() + Count);
  }

  // Passes over the colour table a flags byte announces.
  void SkipColourTable(std::uint8_t Flags) {
    if (Flags & HasColourTable) Skip(3 * (qint64{2} << (Flags & 7)));
  }

  // Passes over data sub-blocks, each a length byte and that many bytes, to the empty one.
  void SkipSubBlocks() {
    for (std::uint8_t length = Byte(); length != 0 && !FEnded; length = Byte()) Skip(length);
  }

 private:
  QIODevice& FGif;
  bool FEnded = false;
};

}  // namespace

GifEnding WalkGifBlocks(QIODevice& Gif) {
  Gif.seek(0);
  BlockReader blocks(Gif);
  blocks.Skip(SignatureBytes + ScreenDescriptorBytes - 3);
  const std::uint8_t screenFlags = blocks.Byte();
  blocks.Skip(2);
  blocks.SkipColourTable(screenFlags);
  while (!blocks.Ended()) {
    const std::uint8_t introducer = blocks.Byte();
    if (blocks.Ended()) break;
    if (introducer == Trailer) return GifEnding::Whole;
    if (introducer == ExtensionIntroducer) {
      blocks.Byte();  // the extension's label
      blocks.SkipSubBlocks();
    } else if (introducer == ImageSeparator) {
      blocks.Skip(ImageDescriptorBytes - 1);
      blocks.SkipColourTable(blocks.Byte());
      blocks.Byte();  // the smallest LZW code size
      blocks.SkipSubBlocks();
    } else {
      return GifEnding::Damaged;
    }
  }
  return GifEnding::CutShort;
}
