// How long loading a full picture strip takes: 21 pictures of 100 pixels, 24 bits.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "platform/bitmap.h"
#include "support/bmp_files.h"

namespace {

constexpr int Pictures = 21;
constexpr int CellSize = 100;

// A strip of Pictures cells, each its own shade, with the bottom row that belongs to none.
std::vector<std::uint8_t> Strip() {
  return WriteBmp(Painted24(Pictures * CellSize, CellSize + 1, [](int X, int Y) {
    const auto picture = static_cast<std::uint32_t>(X / CellSize);
    return picture * 0x0B0C0D + static_cast<std::uint32_t>(X % CellSize + Y);
  }));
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
