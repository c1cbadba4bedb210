// The board as assistive technology sees it, on X in an accessibility session of its own (see
// accessibility_session.sh), so that the toolkit's accessibility is active: the table and its named
// cells, their press action, the focus on the current cell, the events every change sends (recorded
// through Qt's update handler), what is said aloud, and the life of the interfaces in Qt's cache.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QAccessible>
#include <QApplication>
#include <QMainWindow>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game/board.h"
#include "platform/application.h"
#include "support/active_window.h"
#include "support/bmp_files.h"
#include "support/test_folder.h"
#include "ui/main_window.h"

namespace {

// One event as a screen reader would get it: its kind, the cell it names (-1 for none) and the
// name of what it is about, read when it was sent.
struct Heard {
  QAccessible::Event Type;
  int Child;
  QAccessible::Role Role;
  std::string Name;
  const QAccessibleInterface* About;
};

std::vector<Heard>* Recorded = nullptr;

void Record(QAccessibleEvent* Event) {
  if (!Recorded) return;
  QAccessibleInterface* about = Event->accessibleInterface();
  Recorded->push_back({Event->type(), Event->child(), about ? about->role() : QAccessible::NoRole,
                       about ? about->text(QAccessible::Name).toStdString() : std::string(),
                       about});
}

std::string Name(QAccessibleInterface* Interface) {
  return Interface ? Interface->text(QAccessible::Name).toStdString() : "(none)";
}

// How to play by keys: the board's description.
const std::string Description =
    "Arrow keys, Home and End move between the cards, Space or Return turns the current card, S "
    "says how the game stands, and Alt+N starts a new game.";

std::string CellName(int Row, int Col, const std::string& Shows) {
  return "row " + std::to_string(Row) + ", column " + std::to_string(Col) + ", " + Shows;
}

class AccessibilityTest : public testing::Test {
 protected:
  void SetUp() override {
    Application.SetOnException([this](const std::string& Message) { Errors.push_back(Message); });
    const std::vector<std::uint8_t> bytes =
        WriteBmp(Painted24(8 * 20, 21, [](int, int) { return 0u; }));
    TestFolder.Write("pictures.bmp", bytes);
    // The toolkit turns accessibility on once it has found the session's accessibility bus.
    ASSERT_TRUE(QTest::qWaitFor([] { return QAccessible::isActive(); }, 10000))
        << "no accessibility bus: run under accessibility_session.sh";
    Recorded = &Events;
    PreviousHandler = QAccessible::installUpdateHandler(Record);
  }

  void TearDown() override {
    Form.reset();
    QAccessible::installUpdateHandler(PreviousHandler);
    Recorded = nullptr;
    Application.SetOnException(nullptr);
    ResetGameState();
  }

  void Start() {
    Form = std::make_unique<TForm1>();
    Form->Show();
    ASSERT_TRUE(ExposedAndActive(*Form->Handle()));
    ASSERT_TRUE(Errors.empty());
    QApplication::processEvents();
    Take();  // the board's focus at the start, and its description said then
  }

  QWidget* Client() { return Form->Handle()->centralWidget(); }
  QAccessibleInterface* Board() { return QAccessible::queryAccessibleInterface(Client()); }
  QAccessibleInterface* Cell(int Row, int Col) {
    return Board()->tableInterface()->cellAt(Row - 1, Col - 1);
  }

  void Press(Qt::Key Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
    QTest::keyClick(Form->Handle()->windowHandle(), Key, Modifiers);
    QApplication::processEvents();
  }

  void Act(int Row, int Col) {
    QAccessibleInterface* cell = Cell(Row, Col);
    ASSERT_TRUE(cell && cell->actionInterface());
    cell->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QApplication::processEvents();
  }

  std::vector<Heard> Take() {
    std::vector<Heard> taken;
    taken.swap(Events);
    return taken;
  }

  // What was said aloud: the names of the notifications shown.
  static std::vector<std::string> Said(const std::vector<Heard>& Events) {
    std::vector<std::string> said;
    for (const Heard& e : Events)
      if (e.Type == QAccessible::ObjectShow && e.Role == QAccessible::Notification)
        said.push_back(e.Name);
    return said;
  }

  // The cells whose name changed, as indexes row by row from 0, in order.
  static std::vector<int> Renamed(const std::vector<Heard>& Events) {
    std::vector<int> cells;
    for (const Heard& e : Events)
      if (e.Type == QAccessible::NameChanged && e.Child >= 0) cells.push_back(e.Child);
    return cells;
  }

  // The cells that took the focus, in order.
  static std::vector<int> Focused(const std::vector<Heard>& Events) {
    std::vector<int> cells;
    for (const Heard& e : Events)
      if (e.Type == QAccessible::Focus && e.Child >= 0) cells.push_back(e.Child);
    return cells;
  }

  TTestFolder TestFolder{"a11y"};
  std::unique_ptr<TForm1> Form;
  std::vector<std::string> Errors;
  std::vector<Heard> Events;
  QAccessible::UpdateHandler PreviousHandler = nullptr;
};

TEST_F(AccessibilityTest, TheBoardIsATableOfFocusableCellsNamedByWhatTheyShow) {
  Start();
  ASSERT_EQ(RowCount, 4);
  ASSERT_EQ(ColCount, 4);
  EXPECT_EQ(Name(QAccessible::queryAccessibleInterface(Form->Handle())), "Form1");
  QAccessibleInterface* board = Board();
  ASSERT_NE(board, nullptr);
  EXPECT_EQ(board->role(), QAccessible::Table);
  EXPECT_EQ(Name(board), "board");
  ASSERT_NE(board->tableInterface(), nullptr);
  EXPECT_EQ(board->tableInterface()->rowCount(), 4);
  EXPECT_EQ(board->tableInterface()->columnCount(), 4);
  ASSERT_EQ(board->childCount(), 16);
  for (int index = 0; index < 16; ++index) {
    const int row = index / 4 + 1, col = index % 4 + 1;
    SCOPED_TRACE("cell " + std::to_string(index));
    QAccessibleInterface* cell = board->child(index);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell, Cell(row, col));
    EXPECT_EQ(board->indexOfChild(cell), index);
    EXPECT_EQ(cell->parent(), board);
    EXPECT_EQ(cell->role(), QAccessible::Cell);
    EXPECT_EQ(Name(cell), CellName(row, col, "face down"));
    EXPECT_TRUE(cell->state().focusable);
    ASSERT_NE(cell->tableCellInterface(), nullptr);
    EXPECT_EQ(cell->tableCellInterface()->rowIndex(), row - 1);
    EXPECT_EQ(cell->tableCellInterface()->columnIndex(), col - 1);
    ASSERT_NE(cell->actionInterface(), nullptr);
    EXPECT_EQ(cell->actionInterface()->actionNames(),
              QStringList{QAccessibleActionInterface::pressAction()});
    const QRect area = cell->rect();
    EXPECT_EQ(area.size(), QSize(CellWidth, CellHeight));
    EXPECT_EQ(board->childAt(area.center().x(), area.center().y()), cell);
  }
  EXPECT_EQ(board->tableInterface()->cellAt(4, 0), nullptr);
  EXPECT_EQ(board->child(16), nullptr);
}

// The names follow every state: face down, the picture when turned up, found once the pair goes,
// face down again after a new deal; and each change is told as a name change of that cell.
TEST_F(AccessibilityTest, EveryChangeOfACellIsToldAsANameChangeOfThatCell) {
  Start();
  const int picture = ::Board(1, 1);
  TCellPos mate;
  for (int row = 1; row <= 4; ++row)
    for (int col = 1; col <= 4; ++col)
      if (::Board(row, col) == picture && (row != 1 || col != 1)) mate = {row, col};
  const int mateIndex = (mate.Row - 1) * 4 + mate.Col - 1;
  Take();
  Press(Qt::Key_Space);
  EXPECT_EQ(Name(Cell(1, 1)), CellName(1, 1, "picture " + std::to_string(picture)));
  EXPECT_EQ(Renamed(Take()), std::vector<int>({0}));
  Act(mate.Row, mate.Col);
  EXPECT_EQ(Renamed(Take()), std::vector<int>({mateIndex}));
  QTest::qWait(260);
  EXPECT_EQ(Name(Cell(1, 1)), CellName(1, 1, "found"));
  EXPECT_EQ(Name(Cell(mate.Row, mate.Col)), CellName(mate.Row, mate.Col, "found"));
  EXPECT_EQ(Renamed(Take()), std::vector<int>({mateIndex, 0}));
  Form->N11Click();
  EXPECT_EQ(Name(Cell(1, 1)), CellName(1, 1, "face down"));
  EXPECT_EQ(Renamed(Take()).size(), 16u);
}

// The focused child is the current cell whenever the board has the focus: told when the board
// gains the focus and at every key that moves the current cell, and not at a key that moves
// nothing.
TEST_F(AccessibilityTest, TheCurrentCellHasTheFocusAndEveryMoveTellsIt) {
  Start();
  EXPECT_EQ(Board()->focusChild(), Cell(1, 1));
  EXPECT_TRUE(Cell(1, 1)->state().focused);
  EXPECT_FALSE(Cell(1, 2)->state().focused);
  Take();
  Press(Qt::Key_Right);  // shows the mark only
  Press(Qt::Key_Right);
  Press(Qt::Key_Down);
  Press(Qt::Key_End);
  Press(Qt::Key_End);  // at the row's end already
  Press(Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(Focused(Take()), std::vector<int>({1, 5, 7, 0}));
  Press(Qt::Key_Down);
  EXPECT_EQ(Board()->focusChild(), Cell(2, 1));
  EXPECT_TRUE(Cell(2, 1)->state().focused);
  EXPECT_FALSE(Cell(1, 1)->state().focused);
  // The focus leaves the window and comes back: the board's focus names the current cell.
  Client()->clearFocus();
  EXPECT_EQ(Board()->focusChild(), nullptr);
  EXPECT_FALSE(Cell(2, 1)->state().focused);
  Take();
  Client()->setFocus();
  QApplication::processEvents();
  const std::vector<Heard> events = Take();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(Focused(events), std::vector<int>({4}));
  // What takes the focus last is the cell, not the board around it; then the board's description
  // is said.
  const auto lastFocus = std::find_if(events.rbegin(), events.rend(),
                                      [](const Heard& e) { return e.Type == QAccessible::Focus; });
  ASSERT_NE(lastFocus, events.rend());
  EXPECT_EQ(lastFocus->Child, 4);
  EXPECT_EQ(Said(events), std::vector<std::string>({Description}));
}

// The whole game through the cells' press actions alone, reading the pictures from the names:
// every card turned is said aloud, and so is every pair found and the end; a press action does
// what a left press does, so it takes the current cell with it.
TEST_F(AccessibilityTest, AWholeGameByPressActionsSaysEveryPictureAndTheEnd) {
  Start();
  std::vector<std::string> expected;
  for (int picture = 1; picture <= 8; ++picture) {
    // Find picture's pair by turning cards, as a player who hears the names would.
    std::vector<TCellPos> cells;
    for (int index = 0; index < 16 && cells.size() < 2; ++index) {
      const int row = index / 4 + 1, col = index % 4 + 1;
      if (::Board(row, col) % FaceUp == picture && !IsFound(::Board(row, col))) {
        cells.push_back({row, col});
      }
    }
    ASSERT_EQ(cells.size(), 2u);
    for (const TCellPos& cell : cells) {
      Act(cell.Row, cell.Col);
      EXPECT_EQ(Name(Cell(cell.Row, cell.Col)),
                CellName(cell.Row, cell.Col, "picture " + std::to_string(picture)));
      expected.push_back("picture " + std::to_string(picture));
    }
    QTest::qWait(260);
    if (picture < 8) expected.push_back("pair found, " + std::to_string(picture) + " of 8");
  }
  expected.push_back("game over!");
  const std::vector<Heard> events = Take();
  EXPECT_EQ(Said(events), expected);
  // A screen reader may read a notification's name only after the next one is shown: two
  // notifications take turns, and one shown again is renamed first, so no client keeps an old
  // name.
  const QAccessibleInterface* previous = nullptr;
  std::set<const QAccessibleInterface*> shown;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const Heard& e = events[i];
    if (e.Role != QAccessible::Notification || e.Type != QAccessible::ObjectShow) continue;
    EXPECT_NE(e.About, previous) << "the same notification twice running, at " << e.Name;
    previous = e.About;
    if (!shown.insert(e.About).second) {
      ASSERT_GT(i, 0u);
      EXPECT_EQ(events[i - 1].About, e.About) << "shown again unrenamed, at " << e.Name;
      EXPECT_EQ(events[i - 1].Type, QAccessible::NameChanged) << "at " << e.Name;
    }
  }
  EXPECT_EQ(shown.size(), 2u);
}

// Turning a card by a key says its picture too; a press of the mouse says no picture (only the
// pair it completes, when the first two were a pair).
TEST_F(AccessibilityTest, AKeyThatTurnsACardSaysItsPicture) {
  Start();
  const int first = ::Board(1, 1), second = ::Board(1, 2);
  Press(Qt::Key_Return);
  Press(Qt::Key_Return);  // the open card again: nothing turns
  Press(Qt::Key_Right);
  Press(Qt::Key_Space);
  const QPoint third = Client()->mapTo(Form->Handle(), QPoint(CellWidth * 5 / 2, CellHeight / 2));
  QTest::mouseClick(Form->Handle()->windowHandle(), Qt::LeftButton, {}, third);
  std::vector<std::string> said = {"picture " + std::to_string(first),
                                   "picture " + std::to_string(second)};
  if (first == second) said.push_back("pair found, 1 of 8");
  EXPECT_EQ(Said(Take()), said);
}

// The interfaces are made once per cell and kept through a new game and the match delay; when the
// window goes, none of them is left in Qt's cache.
TEST_F(AccessibilityTest, CellInterfacesLiveAsLongAsTheBoardAndNoLonger) {
  Start();
  std::vector<QAccessible::Id> ids;
  for (int index = 0; index < 16; ++index)
    ids.push_back(QAccessible::uniqueId(Board()->child(index)));
  const QAccessible::Id boardId = QAccessible::uniqueId(Board());
  Act(1, 1);
  for (int index = 0; index < 16 && ClickState != 2; ++index)
    if (index != 0) Act(index / 4 + 1, index % 4 + 1);
  // During the match delay, or with two cards up, and after a new game: the same, valid cells.
  for (int index = 0; index < 16; ++index) {
    QAccessibleInterface* cell = QAccessible::accessibleInterface(ids[index]);
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(cell->isValid());
    EXPECT_EQ(Board()->child(index), cell);
  }
  Form->N11Click();
  for (int index = 0; index < 16; ++index) {
    EXPECT_EQ(Board()->child(index), QAccessible::accessibleInterface(ids[index]));
    EXPECT_EQ(Name(Board()->child(index)), CellName(index / 4 + 1, index % 4 + 1, "face down"));
  }
  Form->Handle()->close();
  QApplication::processEvents();
  EXPECT_EQ(Name(Board()->child(3)), CellName(1, 4, "face down"));
  Form.reset();
  EXPECT_EQ(QAccessible::accessibleInterface(boardId), nullptr);
  for (int index = 0; index < 16; ++index) {
    EXPECT_EQ(QAccessible::accessibleInterface(ids[index]), nullptr) << "cell " << index;
  }
}

// The cells holding Picture, in row order.
std::vector<TCellPos> CellsOf(int Picture) {
  std::vector<TCellPos> cells;
  for (int row = 1; row <= RowCount; ++row)
    for (int col = 1; col <= ColCount; ++col)
      if (::Board(row, col) % FaceUp == Picture) cells.push_back({row, col});
  return cells;
}

// S says how the game stands, at any moment, after "game over!" too, and changes nothing: no
// cell, no focus, no turn. With Ctrl or Alt it is not the state key.
TEST_F(AccessibilityTest, TheStateKeySaysThePairsFoundAndTheCardsFaceUpAndChangesNothing) {
  Start();
  Take();
  Press(Qt::Key_S);
  EXPECT_EQ(Said(Take()), std::vector<std::string>({"0 of 8 pairs found"}));
  const int first = ::Board(1, 1);
  Act(1, 1);
  const TCellPos mate = CellsOf(first)[1];
  Act(mate.Row, mate.Col);
  Take();
  Press(Qt::Key_S, Qt::ShiftModifier);
  Press(Qt::Key_S, Qt::ControlModifier);
  Press(Qt::Key_S, Qt::AltModifier);
  const std::string picture = "picture " + std::to_string(first) + " face up";
  const std::vector<Heard> heard = Take();
  EXPECT_EQ(Said(heard),
            std::vector<std::string>({"1 of 8 pairs found; " + CellName(1, 1, picture) + "; " +
                                      CellName(mate.Row, mate.Col, picture)}));
  EXPECT_TRUE(Renamed(heard).empty());
  EXPECT_TRUE(Focused(heard).empty());
  EXPECT_EQ(ClickState, 2);
  Form->Timer1Timer();
  for (int p = 1; p <= 8; ++p) {
    if (p == first) continue;
    for (const TCellPos& cell : CellsOf(p)) Act(cell.Row, cell.Col);
    Form->Timer1Timer();
  }
  Take();
  Press(Qt::Key_S);
  EXPECT_EQ(Said(Take()), std::vector<std::string>({"8 of 8 pairs found"}));
}

// A found pair is told at the tick that finds it, and at a press that could not wait for the
// tick, before the picture that press turns; a pair of different pictures says nothing more.
TEST_F(AccessibilityTest, AFoundPairIsToldWhenItIsFound) {
  Start();
  const std::vector<TCellPos> ones = CellsOf(1), twos = CellsOf(2), threes = CellsOf(3);
  Act(ones[0].Row, ones[0].Col);
  Act(ones[1].Row, ones[1].Col);
  EXPECT_EQ(Said(Take()), std::vector<std::string>({"picture 1", "picture 1"}));
  Form->Timer1Timer();
  EXPECT_EQ(Said(Take()), std::vector<std::string>({"pair found, 1 of 8"}));
  Form->Timer1Timer();  // no pair waits
  Act(twos[0].Row, twos[0].Col);
  Act(threes[0].Row, threes[0].Col);
  Act(twos[1].Row, twos[1].Col);
  Act(threes[1].Row, threes[1].Col);
  Act(twos[0].Row, twos[0].Col);
  EXPECT_EQ(Said(Take()), std::vector<std::string>(
                              {"picture 2", "picture 3", "picture 2", "picture 3", "picture 2"}));
  Act(twos[1].Row, twos[1].Col);
  Act(threes[0].Row, threes[0].Col);  // before the tick
  EXPECT_EQ(Said(Take()),
            std::vector<std::string>({"picture 2", "pair found, 2 of 8", "picture 3"}));
}

// What a screen reader reads of the board: how to play by keys (said too when the board gets the
// focus, since Orca reads no description of a table whose cell has the focus).
TEST_F(AccessibilityTest, TheBoardIsDescribedByHowToPlayByKeys) {
  Start();
  EXPECT_EQ(Board()->text(QAccessible::Description).toStdString(), Description);
}

}  // namespace
