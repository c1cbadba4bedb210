// The game's window at work on Qt's offscreen platform, on a board of 5 rows of 8 cards of 100
// pixels (a strip of 20 pictures): the whole board drawn face down and face up, a click, and a
// full repaint as the system asks for it. The window runs at the screen scale QT_SCALE_FACTOR
// sets (1 without it); the drawing benchmarks report the ratio they ran at.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <QApplication>
#include <QMainWindow>
#include <QMouseEvent>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/board.h"
#include "platform/application.h"
#include "support/bmp_files.h"
#include "ui/drawing.h"
#include "ui/main_window.h"

namespace {

constexpr int Cell = 100;
constexpr int Pictures = 20;

// A 24-bit strip of Pictures pictures of Cell pixels, each a different pattern of colours so that
// every stretched copy carries real pixels.
void WriteStrip(const std::filesystem::path& File) {
  const TBmpDraft draft = Painted24(Pictures * Cell, Cell + 1, [](int X, int Y) {
    const auto picture = static_cast<std::uint32_t>(X / Cell);
    return picture * 0x2F1D0B + static_cast<std::uint32_t>((X ^ Y) * 0x010203);
  });
  const std::vector<std::uint8_t> bytes = WriteBmp(draft);
  std::ofstream(File, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Lets the toolkit deliver what is pending: the window's repaints above all.
void ProcessEvents() {
  QApplication::processEvents();
}

// The game's window, started up in a folder of its own that holds the strip, shown and painted;
// made at its first use and closed before the toolkit ends.
std::unique_ptr<TForm1> TheWindow;

TForm1& Window() {
  if (TheWindow) return *TheWindow;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("pairs-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  WriteStrip(folder / "pictures.bmp");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  TheWindow = std::make_unique<TForm1>();
  std::filesystem::current_path(before);
  std::filesystem::remove_all(folder);
  if (RowCount != 5 || ColCount != 8 || CellWidth != Cell) {
    throw std::runtime_error("the window did not start on a 5 x 8 board of 100-pixel cells");
  }
  TheWindow->Show();
  ProcessEvents();
  return *TheWindow;
}

// A fresh face-down deal with no turn in progress.
void DealFaceDown() {
  DealBoard();
  ClickState = 0;
  PairsFound = 0;
}

void TurnAllFaceUp() {
  for (int row = 1; row <= RowCount; ++row) {
    for (int col = 1; col <= ColCount; ++col) Board(row, col) += FaceUp;
  }
}

// DrawBoard on the window's canvas outside a paint event, and the window's next frame, which
// copies what it drew from the window's surface and shows it.
void DrawWholeBoard(benchmark::State& State, bool FaceUpCards) {
  TForm1& window = Window();
  DealFaceDown();
  if (FaceUpCards) TurnAllFaceUp();
  for (auto _ : State) {
    DrawBoard(window.Canvas(), window.PictureStrip);
    ProcessEvents();
  }
  State.counters["cells"] = RowCount * ColCount;
  State.counters["ratio"] = window.Handle()->devicePixelRatioF();
}

void DrawBoardFaceDown(benchmark::State& State) {
  DrawWholeBoard(State, false);
}
void DrawBoardFaceUp(benchmark::State& State) {
  DrawWholeBoard(State, true);
}

// The system's repaint of the whole client area: the fill with the window's colour and
// FormPaint's DrawBoard of 40 face-up cards on the window's surface, and the frame shown.
void RepaintFaceUp(benchmark::State& State) {
  TForm1& window = Window();
  DealFaceDown();
  TurnAllFaceUp();
  for (auto _ : State) {
    window.SetColor(window.Color());  // asks for the whole client area to be redrawn
    ProcessEvents();
  }
  State.counters["ratio"] = window.Handle()->devicePixelRatioF();
}

// Two cards that show different pictures: cell A = (1, 1) and the first cell B that differs.
struct MismatchedPair {
  int Ax = Cell / 2, Ay = Cell / 2;
  int Bx = 0, By = 0;
};

MismatchedPair FindMismatchedPair() {
  MismatchedPair pair;
  for (int row = 1; row <= RowCount; ++row) {
    for (int col = 1; col <= ColCount; ++col) {
      if (Board(row, col) != Board(1, 1)) {
        pair.Bx = (col - 1) * Cell + Cell / 2;
        pair.By = (row - 1) * Cell + Cell / 2;
        return pair;
      }
    }
  }
  throw std::runtime_error("the deal put one picture on every card");
}

// One iteration is one press, alternately on A and on B. From the third press on, a press on A
// turns the open pair A, B face down and opens A again (three cells drawn), and a press on B
// opens B (one cell drawn): two cells drawn per click on average, every one of them a stretched
// picture or a frame over a face-down card, drawn at the window's next frame.
void ClickThroughFormMouseDown(benchmark::State& State) {
  TForm1& window = Window();
  DealFaceDown();
  const MismatchedPair pair = FindMismatchedPair();
  bool onA = true;
  for (auto _ : State) {
    window.FormMouseDown(mbLeft, 0, onA ? pair.Ax : pair.Bx, onA ? pair.Ay : pair.By);
    onA = !onA;
    ProcessEvents();
  }
}

// The same presses as a player makes them: a mouse event delivered by Qt to the client area,
// then everything up to the changed cells drawn in the window and shown.
void ClickThroughQt(benchmark::State& State) {
  TForm1& window = Window();
  DealFaceDown();
  const MismatchedPair pair = FindMismatchedPair();
  QWidget* client = window.Handle()->centralWidget();
  bool onA = true;
  for (auto _ : State) {
    const QPointF at(onA ? pair.Ax : pair.Bx, onA ? pair.Ay : pair.By);
    QMouseEvent press(QEvent::MouseButtonPress, at, client->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(client, &press);
    ProcessEvents();
    onA = !onA;
  }
}

}  // namespace

BENCHMARK(DrawBoardFaceDown)->Name("DrawBoard/5x8/FaceDown")->Unit(benchmark::kMicrosecond);
BENCHMARK(DrawBoardFaceUp)->Name("DrawBoard/5x8/FaceUp")->Unit(benchmark::kMicrosecond);
BENCHMARK(RepaintFaceUp)->Name("Repaint/5x8/FaceUp")->Unit(benchmark::kMicrosecond);
BENCHMARK(ClickThroughFormMouseDown)->Name("Click/FormMouseDown");
BENCHMARK(ClickThroughQt)->Name("Click/QtMouseEvent");

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  QApplication toolkit(argc, argv);
  Application.Initialize(argc, argv);
  // An error box would wait for a press nobody makes; report the error and stop instead.
  Application.SetOnException([](const std::string& Message) {
    std::fprintf(stderr, "window_bench: %s\n", Message.c_str());
    std::exit(1);
  });
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  TheWindow.reset();
  return 0;
}
