// Fuzz target: any bytes as a strip's size and a run of clicks, ticks and new games through the
// turn logic, with the turn rules checked after every event.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "game/board.h"
#include "game/turns.h"
#include "tests/game/turn_checks.h"

namespace {

// The input front to back; past its end every byte reads 0.
class TInput {
 public:
  TInput(const std::uint8_t* Data, std::size_t Size) : FData(Data), FSize(Size) {}
  bool AtEnd() const { return FPosition >= FSize; }
  int Byte() { return AtEnd() ? 0 : FData[FPosition++]; }
  int Int32() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<std::uint32_t>(Byte());
    return static_cast<int>(value);
  }

 private:
  const std::uint8_t* FData;
  std::size_t FSize;
  std::size_t FPosition = 0;
};

// The game's deal seeds itself from the clock; dealing again from the input lets a finding
// replay exactly. Two cards of each picture, shuffled by the input's bytes.
void DealFrom(TInput& In) {
  std::vector<CellValue> cards;
  for (int picture = 1; picture <= PairCount(); ++picture) cards.insert(cards.end(), 2, picture);
  for (std::size_t i = cards.size(); i > 1; --i)
    std::swap(cards[i - 1], cards[static_cast<std::size_t>(In.Byte()) % i]);
  for (int row = 1; row <= RowCount; ++row)
    for (int col = 1; col <= ColCount; ++col)
      Board(row, col) = cards[static_cast<std::size_t>((row - 1) * ColCount + col - 1)];
}

// Start-up as the window does it, for a strip up to 31 pictures wide and 65 pixels high (0 and
// 1 pixel high included). A strip the game refuses leaves no board, as a start-up cut short does.
void StartUp(TInput& In) {
  ResetGameState();
  const int pictures = In.Byte() % 32;
  const int height = In.Byte() % 66;
  const int cellSize = height > 1 ? height - 1 : 1;
  const std::int64_t width = std::int64_t{pictures} * cellSize + In.Byte() % cellSize;
  StripLayout layout;
  try {
    layout = LayoutStrip(width, height);
  } catch (const std::runtime_error&) {
    return;
  }
  SetUpGame(layout);
  DealFrom(In);
}

// A pixel inside the given cell, or anywhere when no cell is in play.
std::pair<int, int> PixelIn(TInput& In, TCellPos Cell) {
  if (CellWidth <= 0 || CellHeight <= 0) return {In.Byte(), In.Byte()};
  return {(Cell.Col - 1) * CellWidth + In.Byte() % CellWidth,
          (Cell.Row - 1) * CellHeight + In.Byte() % CellHeight};
}

TCellPos AnyCell(TInput& In) {
  const int cells = RowCount * ColCount;
  if (cells <= 0) return {1, 1};
  const int index = In.Byte() % cells;
  return {index / ColCount + 1, index % ColCount + 1};
}

// The face-down partner of the one open card, so that games get to their end; else any cell.
TCellPos PartnerOrAnyCell(TInput& In) {
  if (ClickState == 1) {
    const CellValue open = Board(FirstCell.Row, FirstCell.Col);
    for (int row = 1; row <= RowCount; ++row)
      for (int col = 1; col <= ColCount; ++col)
        if (Board(row, col) + FaceUp == open) return {row, col};
  }
  return AnyCell(In);
}

// One event from the input; true for a new game.
bool ApplyEvent(TInput& In, RecordingView& View) {
  std::pair<int, int> pixel;
  switch (In.Byte() % 8) {
    case 0:
      MatchTimerTick(View);
      return false;
    case 1:
      StartNewGame(View);
      DealFrom(In);
      return true;
    case 2:
      pixel = {In.Int32(), In.Int32()};
      break;
    case 3:
    case 4:
      pixel = PixelIn(In, PartnerOrAnyCell(In));
      break;
    default:
      pixel = PixelIn(In, AnyCell(In));
  }
  ClickCard(View, pixel.first, pixel.second);
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  TInput in(Data, Size);
  StartUp(in);
  RecordingView view;
  for (int event = 1; !in.AtEnd(); ++event) {
    const TBoard before = Board;
    const bool newDeal = ApplyEvent(in, view);
    const CallList calls = view.TakeCalls();
    const std::vector<std::string> broken = BrokenTurnRules(view, calls, before, newDeal);
    if (broken.empty()) continue;
    std::fprintf(stderr, "turns: after event %d:\n", event);
    for (const std::string& rule : broken) std::fprintf(stderr, "  %s\n", rule.c_str());
    std::abort();
  }
  return 0;
}
