// DealBoard on every board a picture strip can give, from 4 rows of 1 column to 5 rows of 8.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "game/board.h"

namespace {

constexpr int Cell = 100;  // the cell size plays no part in the deal; any will do

// The distinct boards that strips of 1 to 21 pictures give, skipping those the game refuses.
std::vector<StripLayout> PlayableBoards() {
  std::vector<StripLayout> boards;
  for (int tiles = 1; tiles <= 21; ++tiles) {
    StripLayout layout;
    try {
      layout = LayoutStrip(static_cast<std::int64_t>(tiles) * Cell, Cell + 1);
    } catch (const std::runtime_error&) {
      continue;
    }
    if (!boards.empty() && boards.back().RowCount == layout.RowCount &&
        boards.back().ColCount == layout.ColCount) {
      continue;
    }
    boards.push_back(layout);
  }
  return boards;
}

void DealOneBoard(benchmark::State& State, StripLayout Layout) {
  ResetGameState();
  RowCount = Layout.RowCount;
  ColCount = Layout.ColCount;
  for (auto _ : State) {
    DealBoard();
    benchmark::DoNotOptimize(Board);
  }
  State.counters["cards"] = RowCount * ColCount;
}

}  // namespace

int main(int argc, char** argv) {
  for (const StripLayout& board : PlayableBoards()) {
    const std::string name =
        "DealBoard/" + std::to_string(board.RowCount) + "x" + std::to_string(board.ColCount);
    benchmark::RegisterBenchmark(name.c_str(), DealOneBoard, board);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
