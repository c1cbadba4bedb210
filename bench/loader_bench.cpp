// How long loading a full picture strip takes: 21 pictures of 100 pixels, 24 bits.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "platform/bitmap.h"
#include "tests/platform/bmp_files.h"

namespace {

constexpr int Pictures = 21;
constexpr int CellSize = 100;

// A strip of Pictures cells, each its own shade, with the bottom row that belongs to none.
std::vector<std::uint8_t> Strip() {
  TBmpDraft draft;
  draft.Width = Pictures * CellSize;
  draft.Height = CellSize + 1;
  draft.BitCount = 24;
  for (int y = 0; y < draft.Height; ++y) {
    for (int x = 0; x < draft.Width; ++x) {
      const std::uint32_t picture = static_cast<std::uint32_t>(x / CellSize);
      draft.Pixels.push_back(picture * 0x0B0C0D + static_cast<std::uint32_t>(x % CellSize + y));
    }
  }
  return WriteBmp(draft);
}

// Writes the strip to a file in a temporary folder of its own, removed afterwards.
class TStripFile {
 public:
  TStripFile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pairs-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
    FFolder = pattern;
    const std::vector<std::uint8_t> bytes = Strip();
    std::ofstream out(Path(), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + Path());
  }
  ~TStripFile() {
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
  }

  std::string Path() const { return (FFolder / "pictures.bmp").string(); }

 private:
  std::filesystem::path FFolder;
};

void LoadStrip(benchmark::State& State) {
  const TStripFile file;
  TBitmap bitmap;
  for (auto _ : State) {
    bitmap.LoadFromFile(file.Path());
    benchmark::DoNotOptimize(bitmap.Width());
  }
  if (bitmap.Width() != Pictures * CellSize) State.SkipWithError("the strip did not load");
}
BENCHMARK(LoadStrip)->Unit(benchmark::kMicrosecond);

}  // namespace
