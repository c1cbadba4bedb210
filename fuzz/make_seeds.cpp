// Writes the fuzzers' seed corpora into the folder given: for strip_loader small strips of every
// depth, compression and header, and files spoilt the ways the loader's tests spoil them; for
// turns a few boards of every size played through.
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/bmp_files.h"

namespace {

namespace fs = std::filesystem;
using TBytes = std::vector<std::uint8_t>;

// Path is emptied first if it exists, so a second run replaces the seeds of the same name. Empty
// Bytes leave a file of length zero.
void WriteFile(const fs::path& Path, const TBytes& Bytes) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(Bytes.data()),
            static_cast<std::streamsize>(Bytes.size()));
  // One test covers all the steps: a stream that failed to open or to write stays failed, and the
  // flush brings out errors that the buffer still held back.
  if (!out.flush()) throw std::runtime_error("cannot write " + Path.string());
}

// A strip of Pictures square pictures of CellSize pixels, one pixel higher than wide each.
TBmpDraft Strip(std::uint16_t BitCount, int Pictures, int CellSize) {
  // Each picture is one flat colour and all rows are alike, which lets OnePixelHigh drop rows and
  // TopDown turn the height's sign without touching what the picture shows.
  TBmpDraft draft;
  draft.Width = Pictures * CellSize;
  draft.Height = CellSize + 1;
  draft.BitCount = BitCount;
  // Zero stands for a depth without a palette. At 8 bits it is 256, but the palette gets 16
  // entries at most.
  const std::uint32_t colours = BitCount <= 8 ? 1u << BitCount : 0;
  for (std::uint32_t i = 0; i < colours && i < 16; ++i) draft.Palette.push_back(0x102030 * i);
  for (int i = 0; i < draft.Width * draft.Height; ++i) {
    // The number of the picture, from 0, that the pixel's column falls in. With 6 pictures of 3
    // pixels the width is 18, so i = 22 is column 4 of the second row and gives picture 1.
    const std::uint32_t x = static_cast<std::uint32_t>(i % draft.Width / CellSize);
    // The remainder keeps each index inside the palette made above: at 1 bit four pictures get 0,
    // 1, 0, 1, and at 8 bits the 17th picture is back at 0.
    draft.Pixels.push_back(BitCount <= 8 ? x % (colours < 16 ? colours : 16) : 0x3F2A17 * (x + 1));
  }
  return draft;
}

TBmpDraft Compressed(TBmpDraft Draft, std::uint32_t Compression) {
  Draft.Compression = Compression;
  // The stream is made from the pixels and size the draft has now, so whatever changes those has
  // to come before this call.
  Draft.Rle = EncodeRle(Draft.Pixels, Draft.Width, Draft.Height, Compression == BiRle4);
  return Draft;
}

TBmpDraft WithHeader(TBmpDraft Draft, std::uint32_t HeaderSize) {
  Draft.HeaderSize = HeaderSize;
  return Draft;
}

TBmpDraft WithMasks(TBmpDraft Draft, std::array<std::uint32_t, 3> Masks,
                    std::uint32_t Header = 40) {
  Draft.Compression = BiBitfields;
  Draft.Masks = Masks;
  Draft.HeaderSize = Header;
  return Draft;
}

TBmpDraft OnePixelHigh(TBmpDraft Draft) {
  Draft.Height = 1;
  // Keeps the number of pixels equal to width times height, as Strip made it.
  Draft.Pixels.resize(static_cast<std::size_t>(Draft.Width));
  return Draft;
}

TBmpDraft TopDown(TBmpDraft Draft) {
  // A negative height tells a BMP reader that the top row comes first. Strip and EncodeRle count
  // with the height, so this step goes last.
  Draft.Height = -Draft.Height;
  return Draft;
}

// The names become parts of file names, so two equal ones would overwrite each other's seeds.
std::vector<std::pair<std::string, TBmpDraft>> GoodStrips() {
  const std::array<std::uint32_t, 3> masks565 = {0xF800, 0x07E0, 0x001F};
  const std::array<std::uint32_t, 3> masks32 = {0x3FF00000, 0x000FFC00, 0x000003FF};
  return {
      {"1bit", Strip(1, 4, 3)},
      {"4bit", Strip(4, 6, 3)},
      {"8bit", Strip(8, 8, 2)},
      {"16bit", Strip(16, 4, 2)},
      {"24bit", Strip(24, 4, 3)},
      {"32bit", Strip(32, 4, 2)},
      {"rle8", Compressed(Strip(8, 8, 3), BiRle8)},
      {"rle4", Compressed(Strip(4, 6, 3), BiRle4)},
      {"16bit-565", WithMasks(Strip(16, 4, 2), masks565)},
      {"16bit-565-52", WithMasks(Strip(16, 4, 2), masks565, 52)},
      {"16bit-565-56", WithMasks(Strip(16, 4, 2), masks565, 56)},
      {"32bit-10bit-108", WithMasks(Strip(32, 4, 2), masks32, 108)},
      {"32bit-124", WithMasks(Strip(32, 4, 2), {0xFF0000, 0xFF00, 0xFF}, 124)},
      {"core-1bit", WithHeader(Strip(1, 4, 3), 12)},
      {"core-4bit", WithHeader(Strip(4, 4, 3), 12)},
      {"core-8bit", WithHeader(Strip(8, 4, 2), 12)},
      {"core-24bit", WithHeader(Strip(24, 4, 2), 12)},
      {"os2-4bit", WithHeader(Strip(4, 4, 3), 64)},
      {"os2-rle8", WithHeader(Compressed(Strip(8, 4, 3), BiRle8), 64)},
      {"24bit-topdown", TopDown(Strip(24, 4, 2))},
      {"20-pictures", Strip(8, 20, 2)},
      {"17-pictures-odd", Strip(8, 17, 2)},
      {"22-pictures-too-wide", Strip(8, 22, 2)},
      {"1-pixel-high", OnePixelHigh(Strip(24, 4, 2))},
  };
}

// The ways the loader's tests spoil a file, applied to a good one.
std::vector<std::pair<std::string, TBytes>> Spoilt(const TBytes& File) {
  // Each entry starts again from the unspoilt File. The subtraction further down is unsigned, so
  // File must hold at least 5 bytes.
  const std::size_t end = File.size();
  // The odd values sit at limits: 0xFFFFFFFD is -3 as a signed width, 0x80000000 is a height whose
  // positive does not fit in 32 signed bits, 100000 by 100000 pixels is more than 32 bits can
  // count, and 257 is one colour more than 8 bits can index.
  return {
      {"bm-alone", Cut(File, 2)},
      {"no-bm", With16(File, BmpOffset::Signature, 0x4142)},
      {"cut-file-header", Cut(File, 9)},
      {"cut-info-header", Cut(File, 30)},
      {"cut-after-header", Cut(File, BmpOffset::InfoHeaderEnd + 6)},
      {"cut-pixels", Cut(File, end - 5)},
      {"offset-past-end", With32(File, BmpOffset::PixelOffset, 100000)},
      {"offset-in-header", With32(File, BmpOffset::PixelOffset, BmpOffset::InfoHeaderEnd - 4)},
      {"header-size-20", With32(File, BmpOffset::HeaderSize, 20)},
      {"zero-planes", With16(File, BmpOffset::Planes, 0)},
      {"7-bits", With16(File, BmpOffset::BitCount, 7)},
      {"width-0", With32(File, BmpOffset::Width, 0)},
      {"negative-width", With32(File, BmpOffset::Width, 0xFFFFFFFD)},
      {"height-0", With32(File, BmpOffset::Height, 0)},
      {"most-negative-height", With32(File, BmpOffset::Height, 0x80000000)},
      {"huge", With32(With32(File, BmpOffset::Width, 100000), BmpOffset::Height, 100000)},
      {"rle8", With32(File, BmpOffset::Compression, BiRle8)},
      {"rle4", With32(File, BmpOffset::Compression, BiRle4)},
      {"bitfields", With32(File, BmpOffset::Compression, BiBitfields)},
      {"jpeg", With32(File, BmpOffset::Compression, 4)},
      {"257-colours", With32(File, BmpOffset::ColorsUsed, 257)},
  };
}

void WriteStripSeeds(const fs::path& Folder) {
  fs::create_directories(Folder);
  WriteFile(Folder / "empty.bmp", {});
  for (const auto& [name, draft] : GoodStrips()) {
    const TBytes file = WriteBmp(draft);
    WriteFile(Folder / ("good-" + name + ".bmp"), file);
    if (draft.HeaderSize == 12) continue;  // the field offsets below are those of longer headers
    for (const auto& [how, bytes] : Spoilt(file))
      WriteFile(Folder / ("broken-" + name + "-" + how + ".bmp"), bytes);
  }
  // RLE streams that break the picture's bounds or end early.
  const TBmpDraft rle = Compressed(Strip(8, 4, 3), BiRle8);
  // The picture is 12 pixels wide and 4 high. A run of 13 and a literal stretch of 15 both overrun
  // the row, the delta climbs 9 rows, the fourth stream stops after an end of line without the end
  // mark 0, 1, and the last promises 3 literal pixels but brings 2.
  const std::vector<std::pair<std::string, TBytes>> streams = {
      {"run-past-row", {13, 1, 0, 1}},
      {"absolute-past-row", {0, 15, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1}},
      {"delta-above-top", {0, 2, 0, 9, 1, 1, 0, 1}},
      {"no-end", {3, 1, 0, 0}},
      {"cut-absolute", {0, 3, 1, 1}},
  };
  for (const auto& [name, stream] : streams) {
    // Only the stream is replaced, so the header still announces the 12 by 4 picture.
    TBmpDraft draft = rle;
    draft.Rle = stream;
    WriteFile(Folder / ("broken-rle8-" + name + ".bmp"), WriteBmp(draft));
  }
}

// Start-up bytes (pictures, strip height, extra width), a deal, then events: a click on any
// cell, then one on its partner, and a tick now and then.
void WriteTurnSeeds(const fs::path& Folder) {
  fs::create_directories(Folder);
  // The fixed seed gives the same corpus on every run. All boards draw from this one generator, so
  // one draw more or less changes every byte drawn after it.
  std::mt19937 random(1);
  for (int pictures = 0; pictures <= 24; ++pictures) {
    TBytes bytes = {static_cast<std::uint8_t>(pictures), 11, 0};
    for (int i = 0; i < 40; ++i) bytes.push_back(static_cast<std::uint8_t>(random()));
    for (int turn = 0; turn < 30; ++turn) {
      // Has to be a byte before it enters the braces below, where a wider variable would be a
      // narrowing error.
      const std::uint8_t cell = static_cast<std::uint8_t>(random());
      bytes.insert(bytes.end(), {5, cell, 4, 4, 3, 5, 5});
      if (turn % 3 == 0) bytes.push_back(0);
      // Four turns follow this one, which leaves 29 bytes: 7 for each, and the extra one of turn
      // 27.
      if (turn == 25) bytes.push_back(1);  // a new game, dealt from the bytes that follow
    }
    // Each file is 264 bytes long: 3 to start, 40 for the deal, 210 for the 30 turns, 10 for every
    // third turn and 1 for the new game.
    WriteFile(Folder / ("board-" + std::to_string(pictures) + ".bin"), bytes);
  }
}

}  // namespace

// Returns 2 for a wrong call. A failed write leaves as an exception, so 0 means that all seeds
// were written.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds FOLDER\n");
    return 2;
  }
  const fs::path folder = argv[1];
  WriteStripSeeds(folder / "strip_loader");
  WriteTurnSeeds(folder / "turns");
  return 0;
}
