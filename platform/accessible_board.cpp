// The board's accessibility on Qt: the client area is a table whose cells are small interfaces of
// their own, each knowing only its board and its index, owned by Qt's cache of interfaces.
#include "platform/accessible_board.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWidget>
#include <map>
#include <optional>

#include "platform/handler_guard.h"
#include "platform/qt_graphics.h"

namespace {

// Whether assistive technology hears the board. Without it no event is built, and so no
// interface is made for one.
bool Heard() {
  return QAccessible::isActive();
}

// The one rule between a cell's place and its index among the board's children: row by row,
// from 0. -1 for a place outside the cells in play.
int IndexOf(const AccessibleCells& Cells, CellPlace Place) {
  if (Place.Row < 1 || Place.Col < 1 || Place.Row > Cells.CellRows() ||
      Place.Col > Cells.CellColumns()) {
    return -1;
  }
  return (Place.Row - 1) * Cells.CellColumns() + (Place.Col - 1);
}
std::optional<CellPlace> PlaceOf(const AccessibleCells& Cells, int Index) {
  const int columns = Cells.CellColumns();
  if (Index < 0 || columns <= 0 || Index >= Cells.CellRows() * columns) return std::nullopt;
  return CellPlace{Index / columns + 1, Index % columns + 1};
}

const char* const CellsHolderName = "accessible cells";

// What makes a widget a board: a child that holds the window's cells, going with the widget.
class CellsHolder : public QObject {
 public:
  explicit CellsHolder(QWidget* Board) : QObject(Board) { setObjectName(CellsHolderName); }
  AccessibleCells* Cells = nullptr;
};

CellsHolder* HolderOf(const QObject* Board) {
  if (!Board) return nullptr;
  for (QObject* child :
       Board->findChildren<QObject*>(CellsHolderName, Qt::FindDirectChildrenOnly)) {
    if (auto* holder = dynamic_cast<CellsHolder*>(child)) return holder;
  }
  return nullptr;
}

// The window's cells behind a board, or nullptr: before they are told, and once they are going.
AccessibleCells* CellsOf(const QObject* Board) {
  const CellsHolder* holder = HolderOf(Board);
  return holder ? holder->Cells : nullptr;
}

// One cell of the board. It holds no state of its own beyond its index: what it shows, where it
// lies and whether it is current, it asks the board's cells, and once they are gone it is invalid.
class CellInterface : public QAccessibleInterface,
                      public QAccessibleTableCellInterface,
                      public QAccessibleActionInterface {
 public:
  CellInterface(QWidget* Board, int Index) : FBoard(Board), FIndex(Index) {}

  bool isValid() const override { return Place().has_value(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override {
    QAccessibleInterface* board = parent();
    return board ? board->window() : nullptr;
  }
  QAccessibleInterface* parent() const override {
    return FBoard ? QAccessible::queryAccessibleInterface(FBoard) : nullptr;
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* focusChild() const override { return nullptr; }

  QString text(QAccessible::Text Kind) const override {
    const std::optional<CellPlace> place = Place();
    if (Kind != QAccessible::Name || !place) return QString();
    return QString::fromStdString(CellsOf(FBoard)->CellName(place->Row, place->Col));
  }
  void setText(QAccessible::Text, const QString&) override {}

  QRect rect() const override {
    const std::optional<CellPlace> place = Place();
    if (!place) return QRect();
    const QRect area = ToQRect(CellsOf(FBoard)->CellBounds(place->Row, place->Col));
    return QRect(FBoard->mapToGlobal(area.topLeft()), area.size());
  }
  QAccessible::Role role() const override { return QAccessible::Cell; }
  QAccessible::State state() const override {
    QAccessible::State state;
    const AccessibleCells* cells = CellsOf(FBoard);
    if (!Place()) {
      state.invalid = true;
      return state;
    }
    state.focusable = true;
    state.focused = FBoard->hasFocus() && IndexOf(*cells, cells->CurrentCell()) == FIndex;
    state.invisible = !FBoard->isVisible();
    return state;
  }

  void* interface_cast(QAccessible::InterfaceType Type) override {
    if (Type == QAccessible::TableCellInterface)
      return static_cast<QAccessibleTableCellInterface*>(this);
    if (Type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
  }

  // The table cell.
  bool isSelected() const override { return false; }
  QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
  QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
  int columnIndex() const override {
    const std::optional<CellPlace> place = Place();
    return place ? place->Col - 1 : -1;
  }
  int rowIndex() const override {
    const std::optional<CellPlace> place = Place();
    return place ? place->Row - 1 : -1;
  }
  int columnExtent() const override { return 1; }
  int rowExtent() const override { return 1; }
  QAccessibleInterface* table() const override { return parent(); }

  // The one action: a press, as a left press of the mouse on the cell, through the form's error
  // handling.
  QStringList actionNames() const override {
    return isValid() ? QStringList{pressAction()} : QStringList();
  }
  void doAction(const QString& Name) override {
    const std::optional<CellPlace> place = Place();
    if (Name != pressAction() || !place) return;
    AccessibleCells* cells = CellsOf(FBoard);
    HandlerGuard.Guard([&] { cells->PressCell(place->Row, place->Col); });
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  // Where the cell lies on the board now, or nothing once the board or its cells are gone.
  std::optional<CellPlace> Place() const {
    const AccessibleCells* cells = CellsOf(FBoard);
    return cells ? PlaceOf(*cells, FIndex) : std::nullopt;
  }

  QPointer<QWidget> FBoard;
  int FIndex;
};

// The client area: a table of the window's cells, row by row. It makes each cell's interface at
// the first question about it and hands it to Qt's cache, which owns it; the cells go when the
// board's interface goes, which Qt's cache does when the widget goes. Its name and description
// are the widget's own.
class BoardInterface : public QAccessibleWidget, public QAccessibleTableInterface {
 public:
  explicit BoardInterface(QWidget* Board) : QAccessibleWidget(Board, QAccessible::Table) {}

  ~BoardInterface() override {
    for (const auto& [index, id] : FCellIds) QAccessible::deleteAccessibleInterface(id);
  }

  int childCount() const override { return rowCount() * columnCount(); }
  QAccessibleInterface* child(int Index) const override {
    const AccessibleCells* cells = Cells();
    if (!cells || !PlaceOf(*cells, Index)) return nullptr;
    const auto found = FCellIds.find(Index);
    if (found != FCellIds.end()) return QAccessible::accessibleInterface(found->second);
    auto* cell = new CellInterface(widget(), Index);
    FCellIds[Index] = QAccessible::registerAccessibleInterface(cell);
    return cell;
  }
  int indexOfChild(const QAccessibleInterface* Child) const override {
    for (const auto& [index, id] : FCellIds) {
      if (QAccessible::accessibleInterface(id) == Child) return index;
    }
    return -1;
  }
  QAccessibleInterface* childAt(int X, int Y) const override {
    const AccessibleCells* cells = Cells();
    if (!cells) return nullptr;
    const QPoint at = widget()->mapFromGlobal(QPoint(X, Y));
    for (int index = 0; index < childCount(); ++index) {
      const CellPlace place = *PlaceOf(*cells, index);
      if (ToQRect(cells->CellBounds(place.Row, place.Col)).contains(at)) return child(index);
    }
    return nullptr;
  }
  QAccessibleInterface* focusChild() const override {
    const AccessibleCells* cells = Cells();
    return cells && widget()->hasFocus() ? child(IndexOf(*cells, cells->CurrentCell())) : nullptr;
  }

  void* interface_cast(QAccessible::InterfaceType Type) override {
    if (Type == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(Type);
  }

  // The table: no caption, no headers, nothing selected.
  QAccessibleInterface* caption() const override { return nullptr; }
  QAccessibleInterface* summary() const override { return nullptr; }
  QAccessibleInterface* cellAt(int Row, int Column) const override {
    const AccessibleCells* cells = Cells();
    return cells ? child(IndexOf(*cells, CellPlace{Row + 1, Column + 1})) : nullptr;
  }
  int selectedCellCount() const override { return 0; }
  QList<QAccessibleInterface*> selectedCells() const override { return {}; }
  QString columnDescription(int) const override { return QString(); }
  QString rowDescription(int) const override { return QString(); }
  int selectedColumnCount() const override { return 0; }
  int selectedRowCount() const override { return 0; }
  int columnCount() const override {
    const AccessibleCells* cells = Cells();
    return cells ? cells->CellColumns() : 0;
  }
  int rowCount() const override {
    const AccessibleCells* cells = Cells();
    return cells ? cells->CellRows() : 0;
  }
  QList<int> selectedColumns() const override { return {}; }
  QList<int> selectedRows() const override { return {}; }
  bool isColumnSelected(int) const override { return false; }
  bool isRowSelected(int) const override { return false; }
  bool selectRow(int) override { return false; }
  bool selectColumn(int) override { return false; }
  bool unselectRow(int) override { return false; }
  bool unselectColumn(int) override { return false; }
  void modelChange(QAccessibleTableModelChangeEvent*) override {}

 private:
  AccessibleCells* Cells() const { return isValid() ? CellsOf(widget()) : nullptr; }

  mutable std::map<int, QAccessible::Id> FCellIds;
};

const char* const AnnouncerName = "announcement";

// What the board has a screen reader say: shown within the board, it takes no pixels and no
// presses, and speaks as a notification whose name is the text.
class Announcer : public QWidget {
 public:
  explicit Announcer(QWidget* Board) : QWidget(Board) {
    setObjectName(AnnouncerName);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(0, 0, 1, 1);
  }
  QString Text;
  unsigned long long Spoken = 0;  // when it last spoke, in announcements since the start
};

class AnnouncerInterface : public QAccessibleWidget {
 public:
  explicit AnnouncerInterface(Announcer* Widget)
      : QAccessibleWidget(Widget, QAccessible::Notification) {}
  QString text(QAccessible::Text Kind) const override {
    if (Kind == QAccessible::Name) return static_cast<const Announcer*>(widget())->Text;
    return QString();
  }
};

QAccessibleInterface* MakeInterface(const QString&, QObject* Object) {
  auto* widget = qobject_cast<QWidget*>(Object);
  if (widget && HolderOf(widget)) return new BoardInterface(widget);
  if (auto* announcer = dynamic_cast<Announcer*>(Object)) return new AnnouncerInterface(announcer);
  return nullptr;
}

void Notify(QWidget* Board, QAccessible::Event Type, int Index) {
  if (Index < 0) return;
  QAccessibleEvent event(Board, Type);
  event.setChild(Index);
  QAccessible::updateAccessibility(&event);
}

}  // namespace

void InstallBoardAccessibility() {
  QAccessible::installFactory(MakeInterface);
}

void SetBoardCells(QWidget* Board, AccessibleCells* Cells) {
  CellsHolder* holder = HolderOf(Board);
  if (!holder) holder = new CellsHolder(Board);
  holder->Cells = Cells;
}

bool BoardHeard() {
  return Heard();
}

void BoardCellChanged(QWidget* Board, int Row, int Col) {
  if (!Heard()) return;
  if (const AccessibleCells* cells = CellsOf(Board)) {
    Notify(Board, QAccessible::NameChanged, IndexOf(*cells, CellPlace{Row, Col}));
  }
}

void BoardCurrentCellMoved(QWidget* Board) {
  if (!Heard() || !Board->hasFocus()) return;
  if (const AccessibleCells* cells = CellsOf(Board)) {
    Notify(Board, QAccessible::Focus, IndexOf(*cells, cells->CurrentCell()));
  }
}

void BoardFocusGained(QWidget* Board) {
  if (!Heard()) return;
  // The toolkit tells of the board's focus after the board has taken it; the cell's focus comes
  // after that, so that the cell is what ends up focused.
  const QPointer<QWidget> board(Board);
  QMetaObject::invokeMethod(
      Board,
      [board] {
        if (!board) return;
        BoardCurrentCellMoved(board);
        if (!board->accessibleDescription().isEmpty()) {
          AnnounceOnBoard(board, board->accessibleDescription());
        }
      },
      Qt::QueuedConnection);
}

// The notification that spoke longer ago, made when there are not two yet. A screen reader reads
// a notification's name when it comes to it, which may be after the next announcement; with two
// taking turns, each keeps its text that long.
Announcer* NextAnnouncer(QWidget* Board) {
  constexpr int Notifications = 2;
  Announcer* oldest = nullptr;
  int count = 0;
  for (QWidget* child : Board->findChildren<QWidget*>(AnnouncerName, Qt::FindDirectChildrenOnly)) {
    auto* announcer = dynamic_cast<Announcer*>(child);
    if (!announcer) continue;
    ++count;
    if (!oldest || announcer->Spoken < oldest->Spoken) oldest = announcer;
  }
  return count < Notifications ? new Announcer(Board) : oldest;
}

// A notification shown says its name: the first time when it shows, after that by being shown
// again with its new name, told first so that no client keeps the old one.
void AnnounceOnBoard(QWidget* Board, const QString& Text) {
  if (!Heard()) return;
  static unsigned long long spoken = 0;
  Announcer* announcer = NextAnnouncer(Board);
  announcer->Text = Text;
  announcer->Spoken = ++spoken;
  if (announcer->isHidden()) {
    announcer->show();
    return;
  }
  QAccessibleEvent renamed(announcer, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&renamed);
  QAccessibleEvent shown(announcer, QAccessible::ObjectShow);
  QAccessible::updateAccessibility(&shown);
}
