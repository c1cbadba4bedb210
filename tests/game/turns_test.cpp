// The turn state machine, driven through TurnView with a fake that records what it is asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "game/board.h"
#include "game/turns.h"
#include "tests/game/turn_checks.h"

namespace {

// All 8 x 8 values, one row a line, so that a failed comparison shows where boards differ.
std::string Describe(const TBoard& B) {
  std::string text;
  for (int row = 1; row <= MaxRows; ++row) {
    for (int col = 1; col <= MaxCols; ++col) text += std::to_string(B(row, col)) + " ";
    text += "\n";
  }
  return text;
}

int CountOf(const CallList& Calls, const std::string& Call) {
  return static_cast<int>(std::count(Calls.begin(), Calls.end(), Call));
}

class TurnsTest : public testing::Test {
 protected:
  void SetUp() override { ResetGameState(); }
  void TearDown() override { ResetGameState(); }
};

// What start-up leaves behind for a strip of the given number of square pictures.
void StartUp(int Pictures, int CellSize) {
  SetUpGame(LayoutStrip(std::int64_t{Pictures} * CellSize, CellSize + 1));
}

// A click on a pixel inside the cell: Spot 0 is its top-left corner, 1 its centre, 2 its
// bottom-right corner.
void Click(TurnView& View, TCellPos Cell, int Spot) {
  const int inset[] = {0, CellWidth / 2, CellWidth - 1};
  ClickCard(View, (Cell.Col - 1) * CellWidth + inset[Spot],
            (Cell.Row - 1) * CellHeight + inset[Spot]);
}

// Both cells of every picture, as a player who has seen the whole board knows them.
std::vector<std::array<TCellPos, 2>> CellsOfEachPicture() {
  std::vector<std::vector<TCellPos>> cells(PairCount() + 1);
  for (int row = 1; row <= RowCount; ++row)
    for (int col = 1; col <= ColCount; ++col) cells[Board(row, col) % FaceUp].push_back({row, col});
  std::vector<std::array<TCellPos, 2>> pairs(PairCount() + 1);
  for (int picture = 1; picture <= PairCount(); ++picture)
    pairs[picture] = {cells[picture].at(0), cells[picture].at(1)};
  return pairs;
}

// ---- The turn states, one event at a time --------------------------------------------------

// A 4 by 4 board of 100-pixel cells: pictures 1..4 lie on rows 1 and 3, pictures 5..8 on rows 2
// and 4, in that order from the left. Cells outside the board stay 0.
const CellValue FixedBoard[4][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {1, 2, 3, 4}, {5, 6, 7, 8}};

// The state before the event: the open cards of the turn and the pictures already found.
struct Start {
  int State = 0;
  TCellPos First;
  TCellPos Second;
  std::vector<int> FoundPictures;
  bool NoBoard = false;  // as after a start-up cut short: no cell size, no rows, no columns
};

Start Idle(std::vector<int> Found = {}) {
  return {0, {}, {}, std::move(Found)};
}
Start OneOpen(TCellPos First, std::vector<int> Found = {}) {
  return {1, First, {}, std::move(Found)};
}
Start TwoOpen(TCellPos First, TCellPos Second, std::vector<int> Found = {}) {
  return {2, First, Second, std::move(Found)};
}
Start WithoutBoard() {
  Start start;
  start.NoBoard = true;
  return start;
}

const std::vector<int> AllButPictureOne = {2, 3, 4, 5, 6, 7, 8};
const std::vector<int> AllPictures = {1, 2, 3, 4, 5, 6, 7, 8};

struct Event {
  enum Kind { Click, Tick, NewGame } What;
  int X = 0;
  int Y = 0;
};

Event ClickAt(int X, int Y) {
  return {Event::Click, X, Y};
}
Event ClickOn(int Row, int Col) {
  return ClickAt((Col - 1) * 100 + 50, (Row - 1) * 100 + 50);
}
const Event Tick{Event::Tick};
const Event NewGame{Event::NewGame};

struct CellChange {
  int Row;
  int Col;
  CellValue Value;
};

// One row of the table: a start, an event and what must follow. Left unsaid, the state, the
// count and every cell stay as they were, and the view is asked for nothing.
struct TurnCase {
  TurnCase(std::string Name, Start From, Event On)
      : Name(std::move(Name)), From(std::move(From)), On(On) {}

  TurnCase& To(int State) {
    ToState = State;
    return *this;
  }
  TurnCase& To(int State, TCellPos First) {
    ToFirst = First;
    return To(State);
  }
  TurnCase& To(int State, TCellPos First, TCellPos Second) {
    ToSecond = Second;
    return To(State, First);
  }
  TurnCase& Cells(std::vector<CellChange> Changes) {
    Changed = std::move(Changes);
    return *this;
  }
  TurnCase& Dealt() {
    Redealt = true;
    return *this;
  }
  TurnCase& Pairs(int Count) {
    ToPairs = Count;
    return *this;
  }
  TurnCase& Asks(CallList Expected) {
    Calls = std::move(Expected);
    return *this;
  }

  std::string Name;
  Start From;
  Event On;
  std::optional<int> ToState;
  std::optional<TCellPos> ToFirst;   // checked from state 1 on
  std::optional<TCellPos> ToSecond;  // checked in state 2
  std::vector<CellChange> Changed;
  bool Redealt = false;  // the cells in play hold a fresh deal
  std::optional<int> ToPairs;
  CallList Calls;
};

const std::vector<TurnCase> TurnCases = {
    // From 0.
    TurnCase("0: a click opens a face-down card as the first card", Idle(), ClickOn(2, 3))
        .To(1, {2, 3})
        .Cells({{2, 3, 107}})
        .Asks({"draw 2,3"}),
    TurnCase("0: a cell's top-left pixel belongs to that cell", Idle(), ClickAt(100, 200))
        .To(1, {3, 2})
        .Cells({{3, 2, 102}})
        .Asks({"draw 3,2"}),
    TurnCase("0: the board's bottom-right pixel belongs to the last cell", Idle(),
             ClickAt(399, 399))
        .To(1, {4, 4})
        .Cells({{4, 4, 108}})
        .Asks({"draw 4,4"}),
    TurnCase("0: a click on a found card is ignored", Idle({1}), ClickOn(3, 1)),
    TurnCase("0: a tick with no pair waiting only stops the timer", Idle(), Tick)
        .Asks({"timer off"}),

    // From 1.
    TurnCase("1: a click on the open card again changes nothing", OneOpen({1, 1}), ClickOn(1, 1)),
    TurnCase("1: a different picture opens as the second card, no timer", OneOpen({1, 1}),
             ClickOn(1, 2))
        .To(2, {1, 1}, {1, 2})
        .Cells({{1, 2, 102}})
        .Asks({"draw 1,2"}),
    TurnCase("1: the same picture opens, counts the pair at once and starts the timer",
             OneOpen({1, 1}, {5, 6}), ClickOn(3, 1))
        .To(2, {1, 1}, {3, 1})
        .Cells({{3, 1, 101}})
        .Pairs(3)
        .Asks({"draw 3,1", "timer on"}),
    TurnCase("1: a click on a found card is ignored", OneOpen({1, 1}, {5}), ClickOn(2, 1)),
    TurnCase("1: a tick with no pair waiting only stops the timer", OneOpen({1, 1}), Tick)
        .Asks({"timer off"}),

    // From 2, two different pictures open.
    TurnCase("2 different: a click on a third card turns both back and opens it",
             TwoOpen({1, 1}, {1, 2}), ClickOn(4, 4))
        .To(1, {4, 4})
        .Cells({{1, 1, 1}, {1, 2, 2}, {4, 4, 108}})
        .Asks({"draw 1,1", "draw 1,2", "draw 4,4"}),
    TurnCase("2 different: a click on the first card turns both back and opens it again",
             TwoOpen({1, 1}, {1, 2}), ClickOn(1, 1))
        .To(1, {1, 1})
        .Cells({{1, 2, 2}})
        .Asks({"draw 1,1", "draw 1,2", "draw 1,1"}),
    TurnCase("2 different: a click on the second card turns both back and opens it as the first",
             TwoOpen({1, 1}, {1, 2}), ClickOn(1, 2))
        .To(1, {1, 2})
        .Cells({{1, 1, 1}})
        .Asks({"draw 1,1", "draw 1,2", "draw 1,2"}),
    TurnCase("2 different: a click on a found card is ignored and both stay open",
             TwoOpen({1, 1}, {1, 2}, {8}), ClickOn(4, 4)),
    TurnCase("2 different: a tick only stops the timer and both stay open", TwoOpen({1, 1}, {1, 2}),
             Tick)
        .Asks({"timer off"}),

    // From 2, a found pair waiting for its tick.
    TurnCase("2 pair waiting: the tick marks both found, draws the second first, stops the timer",
             TwoOpen({1, 1}, {3, 1}), Tick)
        .To(0)
        .Cells({{1, 1, 201}, {3, 1, 201}})
        .Asks({"draw 3,1", "draw 1,1", "timer off"}),
    TurnCase("2 last pair waiting: the tick also draws the banner",
             TwoOpen({1, 1}, {3, 1}, AllButPictureOne), Tick)
        .To(0)
        .Cells({{1, 1, 201}, {3, 1, 201}})
        .Asks({"draw 3,1", "draw 1,1", "timer off", "banner"}),
    TurnCase("2 pair waiting: a click on another card completes the pair, then opens the card",
             TwoOpen({1, 1}, {3, 1}), ClickOn(2, 2))
        .To(1, {2, 2})
        .Cells({{1, 1, 201}, {3, 1, 201}, {2, 2, 106}})
        .Asks({"draw 3,1", "draw 1,1", "timer off", "draw 2,2"}),
    TurnCase("2 pair waiting: a click on one of its cards completes the pair, then is ignored",
             TwoOpen({1, 1}, {3, 1}), ClickOn(1, 1))
        .To(0)
        .Cells({{1, 1, 201}, {3, 1, 201}})
        .Asks({"draw 3,1", "draw 1,1", "timer off"}),
    TurnCase("2 pair waiting: a click on an earlier found card completes the pair, then is ignored",
             TwoOpen({1, 1}, {3, 1}, {5}), ClickOn(2, 1))
        .To(0)
        .Cells({{1, 1, 201}, {3, 1, 201}})
        .Asks({"draw 3,1", "draw 1,1", "timer off"}),
    TurnCase("2 last pair waiting: a click completes it with the banner, then is ignored",
             TwoOpen({1, 1}, {3, 1}, AllButPictureOne), ClickOn(2, 2))
        .To(0)
        .Cells({{1, 1, 201}, {3, 1, 201}})
        .Asks({"draw 3,1", "draw 1,1", "timer off", "banner"}),

    // Clicks outside the cells in play.
    TurnCase("0: a click right of the board is ignored", Idle(), ClickAt(400, 50)),
    TurnCase("0: a click below the board is ignored", Idle(), ClickAt(50, 400)),
    TurnCase("0: a click beyond the 8 columns of the board's table is ignored", Idle(),
             ClickAt(850, 50)),
    TurnCase("0: a click beyond the 8 rows of the board's table is ignored", Idle(),
             ClickAt(50, 850)),
    TurnCase("0: a click at the largest pixel is ignored", Idle(), ClickAt(INT_MAX, INT_MAX)),
    TurnCase("0: a click left of the client area is ignored, though it truncates to column 1",
             Idle(), ClickAt(-50, 50)),
    TurnCase("0: a click above the client area is ignored, though it truncates to row 1", Idle(),
             ClickAt(50, -50)),
    TurnCase("0: a click at the smallest pixel is ignored", Idle(), ClickAt(INT_MIN, INT_MIN)),
    TurnCase("1: a click outside the board leaves the card open", OneOpen({1, 1}),
             ClickAt(450, 50)),
    TurnCase("2 different: a click outside the board leaves both open", TwoOpen({1, 1}, {1, 2}),
             ClickAt(50, 450)),
    TurnCase("2 pair waiting: a click outside the board leaves the pair to its tick",
             TwoOpen({1, 1}, {3, 1}), ClickAt(450, 450)),

    // No board, after a start-up cut short.
    TurnCase("no board: a click at the origin is ignored", WithoutBoard(), ClickAt(0, 0)),
    TurnCase("no board: a tick only stops the timer", WithoutBoard(), Tick).Asks({"timer off"}),
    TurnCase("no board: a new game clears, stops the timer and deals nothing", WithoutBoard(),
             NewGame)
        .Dealt()
        .Asks({"clear", "timer off"}),

    // A new game, from every state.
    TurnCase("0 after a finished game: a new game starts the count again and deals",
             Idle(AllPictures), NewGame)
        .Dealt()
        .Pairs(0)
        .Asks({"clear", "timer off"}),
    TurnCase("1: a new game drops the open card", OneOpen({1, 1}, {5}), NewGame)
        .To(0)
        .Dealt()
        .Pairs(0)
        .Asks({"clear", "timer off"}),
    TurnCase("2 different: a new game drops both open cards", TwoOpen({1, 1}, {1, 2}), NewGame)
        .To(0)
        .Dealt()
        .Pairs(0)
        .Asks({"clear", "timer off"}),
    TurnCase("2 pair waiting: a new game stops the timer and drops the pair",
             TwoOpen({1, 1}, {3, 1}, {5}), NewGame)
        .To(0)
        .Dealt()
        .Pairs(0)
        .Asks({"clear", "timer off"}),
};

void SetUpFixedBoard(const Start& From) {
  ResetGameState();
  if (From.NoBoard) return;
  CellWidth = CellHeight = 100;
  RowCount = ColCount = 4;
  for (int row = 1; row <= 4; ++row)
    for (int col = 1; col <= 4; ++col) {
      const CellValue picture = FixedBoard[row - 1][col - 1];
      const bool found = std::count(From.FoundPictures.begin(), From.FoundPictures.end(), picture);
      Board(row, col) = picture + (found ? Found : 0);
    }
  PairsFound = static_cast<int>(From.FoundPictures.size());
  ClickState = From.State;
  FirstCell = From.First;
  SecondCell = From.Second;
  if (From.State >= 1) Board(From.First.Row, From.First.Col) += FaceUp;
  if (From.State == 2) {
    Board(From.Second.Row, From.Second.Col) += FaceUp;
    if (Board(From.First.Row, From.First.Col) == Board(From.Second.Row, From.Second.Col))
      ++PairsFound;  // the open pair matches: it counts already
  }
}

void Apply(const Event& On, TurnView& View) {
  switch (On.What) {
    case Event::Click:
      ClickCard(View, On.X, On.Y);
      break;
    case Event::Tick:
      MatchTimerTick(View);
      break;
    case Event::NewGame:
      StartNewGame(View);
      break;
  }
}

// Every picture 1..PairCount face down on exactly two cells in play; the rest as before.
void ExpectFreshDeal(const TBoard& Before) {
  std::vector<int> uses(PairCount() + 1);
  for (int row = 1; row <= MaxRows; ++row)
    for (int col = 1; col <= MaxCols; ++col) {
      const CellValue v = Board(row, col);
      if (row > RowCount || col > ColCount) {
        EXPECT_EQ(v, Before(row, col)) << "outside the board at " << CellName(row, col);
      } else if (v >= 1 && v <= PairCount()) {
        ++uses[v];
      } else {
        ADD_FAILURE() << "not a face-down card at " << CellName(row, col) << ": " << v;
      }
    }
  for (int picture = 1; picture <= PairCount(); ++picture)
    EXPECT_EQ(uses[picture], 2) << "picture " << picture;
}

TEST_F(TurnsTest, EveryStateAnswersEveryEventAsTheRulesSay) {
  for (const TurnCase& c : TurnCases) {
    SCOPED_TRACE(c.Name);
    SetUpFixedBoard(c.From);
    const TBoard before = Board;
    const int pairsBefore = PairsFound;
    RecordingView view;

    Apply(c.On, view);

    const int state = c.ToState.value_or(c.From.State);
    EXPECT_EQ(ClickState, state);
    const TCellPos first = c.ToFirst.value_or(c.From.First);
    const TCellPos second = c.ToSecond.value_or(c.From.Second);
    if (state >= 1) {
      EXPECT_EQ(CellName(FirstCell.Row, FirstCell.Col), CellName(first.Row, first.Col));
    }
    if (state == 2) {
      EXPECT_EQ(CellName(SecondCell.Row, SecondCell.Col), CellName(second.Row, second.Col));
    }
    if (c.Redealt) {
      ExpectFreshDeal(before);
    } else {
      TBoard expected = before;
      for (const CellChange& change : c.Changed) expected(change.Row, change.Col) = change.Value;
      EXPECT_EQ(Describe(Board), Describe(expected));
    }
    EXPECT_EQ(PairsFound, c.ToPairs.value_or(pairsBefore));
    EXPECT_EQ(view.Calls, c.Calls);
  }
}

// ---- Whole games ---------------------------------------------------------------------------

// Plays the dealt game to its end as a player who knows the board, checking the count and the
// banner at every step. Now and then the player first misses, double-clicks a card, or clicks
// on before the match delay is over.
void PlayToTheEnd(RecordingView& View) {
  const auto pairs = CellsOfEachPicture();
  const int last = PairCount();
  int spot = 0;
  auto click = [&](TCellPos cell) { Click(View, cell, spot++ % 3); };
  for (int picture = 1; picture <= last; ++picture) {
    SCOPED_TRACE("pair " + std::to_string(picture) + " of " + std::to_string(last));
    const auto [a, b] = pairs[picture];
    if (picture % 3 == 0 && picture < last) {
      click(a);
      click(a);
      click(pairs[picture + 1][0]);
      EXPECT_EQ(PairsFound, picture - 1) << "a miss counts no pair";
      EXPECT_FALSE(View.TimerRunning);
    }
    click(a);
    click(b);
    EXPECT_EQ(PairsFound, picture) << "the pair counts at its second card";
    EXPECT_TRUE(View.TimerRunning);
    EXPECT_EQ(CountOf(View.Calls, "banner"), 0) << "no banner before the tick";
    const bool clickOnBeforeTheTick = picture % 4 == 2 && picture < last;
    if (!clickOnBeforeTheTick) {
      MatchTimerTick(View);
      EXPECT_FALSE(View.TimerRunning);
      EXPECT_TRUE(IsFound(Board(a.Row, a.Col)) && IsFound(Board(b.Row, b.Col)));
    }
    EXPECT_EQ(CountOf(View.Calls, "banner"), picture == last ? 1 : 0);
  }
  if (last > 0) {
    EXPECT_EQ(View.Calls.back(), "banner") << "the last pair's tick brings it";
  }
}

// Every cell clicked in turn: on a finished (or empty) board each click is ignored.
void ExpectEveryClickIgnored(RecordingView& View) {
  View.TakeCalls();
  for (int x = 0; x < MaxCols * CellWidth + CellWidth; x += CellWidth / 2 + 1)
    for (int y = 0; y < MaxRows * CellHeight + CellHeight; y += CellHeight / 2 + 1)
      ClickCard(View, x, y);
  EXPECT_EQ(View.TakeCalls(), CallList{});
}

TEST_F(TurnsTest, EveryPlayableBoardIsPlayedToTheBannerTwiceInARow) {
  for (int pictures = 2; pictures <= 21; ++pictures) {  // 1 is refused at start-up: no pairs
    if (pictures == 17 || pictures == 18) continue;     // refused at start-up: odd boards
    SCOPED_TRACE(std::to_string(pictures) + " pictures");
    ResetGameState();
    StartUp(pictures, 100);
    RecordingView view;
    for (int game = 1; game <= 2; ++game) {
      SCOPED_TRACE("game " + std::to_string(game));
      PlayToTheEnd(view);
      EXPECT_EQ(PairsFound, PairCount());
      ExpectEveryClickIgnored(view);
      StartNewGame(view);
      EXPECT_EQ(PairsFound, 0);
      EXPECT_EQ(view.TakeCalls(), (CallList{"clear", "timer off"}));
    }
  }
}

// ---- Random play ---------------------------------------------------------------------------

// The pictures of every playable strip.
const std::vector<int> PlayableStrips = {2,  3,  4,  5,  6,  7,  8,  9,  10,
                                         11, 12, 13, 14, 15, 16, 19, 20, 21};

// The game's deal seeds itself from the clock; dealing again from the test's own generator lets
// a seed replay the same run.
void DealFrom(std::mt19937& Random) {
  std::vector<CellValue> cards;
  for (int picture = 1; picture <= PairCount(); ++picture) cards.insert(cards.end(), 2, picture);
  std::shuffle(cards.begin(), cards.end(), Random);
  for (int row = 1; row <= RowCount; ++row)
    for (int col = 1; col <= ColCount; ++col)
      Board(row, col) = cards[(row - 1) * ColCount + col - 1];
}

int Uniform(std::mt19937& Random, int Low, int High) {
  return std::uniform_int_distribution<int>(Low, High)(Random);
}

// One random event, applied; returns what it was. Clicks mostly land on cells in play, and half
// the time a card is open its partner is clicked, so that games get to their end.
std::string RandomEvent(std::mt19937& Random, RecordingView& View) {
  const int roll = Uniform(Random, 1, 100);
  if (roll <= 15) {
    MatchTimerTick(View);
    return "tick";
  }
  if (roll <= 17) {
    StartNewGame(View);
    DealFrom(Random);
    return "new game";
  }
  int x = 0;
  int y = 0;
  if (roll <= 27) {  // anywhere, left of and above the window and beyond the table's 8 x 8 too
    x = Uniform(Random, -3 * CellWidth, 10 * CellWidth);
    y = Uniform(Random, -3 * CellHeight, 10 * CellHeight);
  } else if (roll <= 29) {
    x = Uniform(Random, 0, 1) ? INT_MAX : INT_MIN;
    y = Uniform(Random, 0, 1) ? INT_MAX : INT_MIN;
  } else if (ColCount > 0) {
    TCellPos cell{Uniform(Random, 1, RowCount), Uniform(Random, 1, ColCount)};
    if (ClickState == 1 && roll <= 65) {
      for (int row = 1; row <= RowCount; ++row)
        for (int col = 1; col <= ColCount; ++col)
          if (Board(row, col) + FaceUp == Board(FirstCell.Row, FirstCell.Col)) cell = {row, col};
    }
    x = (cell.Col - 1) * CellWidth + Uniform(Random, 0, CellWidth - 1);
    y = (cell.Row - 1) * CellHeight + Uniform(Random, 0, CellHeight - 1);
  }
  ClickCard(View, x, y);
  return "click at " + std::to_string(x) + "," + std::to_string(y);
}

std::uint32_t SeedFromEnvironmentOrFresh() {
  if (const char* text = std::getenv("PAIRS_TEST_SEED"))
    return static_cast<std::uint32_t>(std::stoul(text));
  return std::random_device{}();
}

TEST_F(TurnsTest, RandomClicksTicksAndNewGamesKeepBoardCountAndTimerConsistent) {
  const std::uint32_t seed = SeedFromEnvironmentOrFresh();
  std::cout << "replay with PAIRS_TEST_SEED=" << seed << "\n";
  SCOPED_TRACE("PAIRS_TEST_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  for (int board = 1; board <= 100; ++board) {
    const int pictures =
        PlayableStrips[Uniform(random, 0, static_cast<int>(PlayableStrips.size()) - 1)];
    const int cellSize = Uniform(random, 1, 120);
    SCOPED_TRACE(std::to_string(pictures) + " pictures of " + std::to_string(cellSize) + " pixels");
    ResetGameState();
    StartUp(pictures, cellSize);
    DealFrom(random);
    RecordingView view;
    for (int step = 1; step <= 500; ++step) {
      const TBoard before = Board;
      const std::string event = RandomEvent(random, view);
      SCOPED_TRACE("step " + std::to_string(step) + ": " + event);
      const CallList calls = view.TakeCalls();
      EXPECT_EQ(BrokenTurnRules(view, calls, before, event == "new game"),
                std::vector<std::string>{});
      if (HasFailure()) return;  // the first broken step tells the story; the rest is noise
    }
  }
}

}  // namespace
