// The board's accessibility on Qt: the client area is a table whose cells are small interfaces of
// their own, each knowing only its board and its index, owned by Qt's cache of interfaces.
#include "platform/accessible_board.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWidget>
#include <map>

namespace {

QRect ToQRect(const TRect& Area) {
  return QRect(Area.Left, Area.Top, Area.Width(), Area.Height());
}

// The board behind a widget, or nullptr: once the client area has begun to go, its widget is
// no board any more.
AccessibleBoardWidget* BoardOf(QObject* Widget) {
  return dynamic_cast<AccessibleBoardWidget*>(Widget);
}

// One cell of the board. It holds no state of its own beyond its place: what it shows, where it
// lies and whether it is current, it asks its board, and once the board is gone it is invalid.
class CellInterface : public QAccessibleInterface,
                      public QAccessibleTableCellInterface,
                      public QAccessibleActionInterface {
 public:
  CellInterface(QWidget* Board, int Index) : FBoard(Board), FIndex(Index) {}

  bool isValid() const override { return Cells() != nullptr && FIndex < CellCount(); }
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
    if (Kind != QAccessible::Name || !isValid()) return QString();
    return QString::fromStdString(Cells()->CellName(rowIndex() + 1, columnIndex() + 1));
  }
  void setText(QAccessible::Text, const QString&) override {}

  QRect rect() const override {
    if (!isValid()) return QRect();
    const QRect area = ToQRect(Cells()->CellBounds(rowIndex() + 1, columnIndex() + 1));
    return QRect(FBoard->mapToGlobal(area.topLeft()), area.size());
  }
  QAccessible::Role role() const override { return QAccessible::Cell; }
  QAccessible::State state() const override {
    QAccessible::State state;
    if (!isValid()) {
      state.invalid = true;
      return state;
    }
    state.focusable = true;
    state.focused = FBoard->hasFocus() && BoardOf(FBoard)->CurrentIndex() == FIndex;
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
  int columnIndex() const override { return FIndex % Columns(); }
  int rowIndex() const override { return FIndex / Columns(); }
  int columnExtent() const override { return 1; }
  int rowExtent() const override { return 1; }
  QAccessibleInterface* table() const override { return parent(); }

  // The one action: a press, as a left press of the mouse on the cell.
  QStringList actionNames() const override {
    return isValid() ? QStringList{pressAction()} : QStringList();
  }
  void doAction(const QString& Name) override {
    if (Name == pressAction() && isValid()) BoardOf(FBoard)->PressAt(FIndex);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  AccessibleCells* Cells() const {
    AccessibleBoardWidget* board = BoardOf(FBoard);
    return board ? board->Cells() : nullptr;
  }
  int Columns() const {
    const AccessibleCells* cells = Cells();
    return cells && cells->CellColumns() > 0 ? cells->CellColumns() : 1;
  }
  int CellCount() const {
    const AccessibleCells* cells = Cells();
    return cells ? cells->CellRows() * cells->CellColumns() : 0;
  }

  QPointer<QWidget> FBoard;
  int FIndex;
};

// The client area: a table of the window's cells, row by row. It makes each cell's interface at
// the first question about it and hands it to Qt's cache, which owns it; the cells go when the
// board's interface goes, which Qt's cache does when the widget goes.
class BoardInterface : public QAccessibleWidget, public QAccessibleTableInterface {
 public:
  explicit BoardInterface(QWidget* Board) : QAccessibleWidget(Board, QAccessible::Table) {}

  ~BoardInterface() override {
    for (const auto& [index, id] : FCellIds) QAccessible::deleteAccessibleInterface(id);
  }

  QString text(QAccessible::Text Kind) const override {
    const AccessibleCells* cells = Cells();
    if (Kind == QAccessible::Name && cells) return QString::fromStdString(cells->BoardName());
    return QAccessibleWidget::text(Kind);
  }

  int childCount() const override { return rowCount() * columnCount(); }
  QAccessibleInterface* child(int Index) const override {
    if (Index < 0 || Index >= childCount()) return nullptr;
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
      const int row = index / columnCount() + 1, col = index % columnCount() + 1;
      if (ToQRect(cells->CellBounds(row, col)).contains(at)) return child(index);
    }
    return nullptr;
  }
  QAccessibleInterface* focusChild() const override {
    const AccessibleBoardWidget* board = BoardOf(widget());
    return board && widget()->hasFocus() ? child(board->CurrentIndex()) : nullptr;
  }

  void* interface_cast(QAccessible::InterfaceType Type) override {
    if (Type == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(Type);
  }

  // The table: no caption, no headers, nothing selected.
  QAccessibleInterface* caption() const override { return nullptr; }
  QAccessibleInterface* summary() const override { return nullptr; }
  QAccessibleInterface* cellAt(int Row, int Column) const override {
    if (Row < 0 || Column < 0 || Row >= rowCount() || Column >= columnCount()) return nullptr;
    return child(Row * columnCount() + Column);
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
  AccessibleCells* Cells() const {
    AccessibleBoardWidget* board = isValid() ? BoardOf(widget()) : nullptr;
    return board ? board->Cells() : nullptr;
  }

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
  if (AccessibleBoardWidget* board = BoardOf(Object))
    return new BoardInterface(board->BoardWidget());
  if (auto* announcer = dynamic_cast<Announcer*>(Object)) return new AnnouncerInterface(announcer);
  return nullptr;
}

// Whether assistive technology hears the board. Without it no event is built, and so no
// interface is made for one.
bool Heard() {
  return QAccessible::isActive();
}

void Notify(QWidget* Board, QAccessible::Event Type, int Index) {
  if (Index < 0 || !Heard()) return;
  QAccessibleEvent event(Board, Type);
  event.setChild(Index);
  QAccessible::updateAccessibility(&event);
}

}  // namespace

void InstallBoardAccessibility() {
  QAccessible::installFactory(MakeInterface);
}

void BoardCellChanged(QWidget* Board, int Index) {
  Notify(Board, QAccessible::NameChanged, Index);
}

void BoardFocusMoved(QWidget* Board, int Index) {
  if (Board->hasFocus()) Notify(Board, QAccessible::Focus, Index);
}

void BoardFocusGained(QWidget* Board) {
  if (!Heard()) return;
  // The toolkit tells of the board's focus after the board has taken it; the cell's focus comes
  // after that, so that the cell is what ends up focused.
  const QPointer<QWidget> board(Board);
  QMetaObject::invokeMethod(
      Board,
      [board] {
        if (const AccessibleBoardWidget* source = BoardOf(board)) {
          BoardFocusMoved(board, source->CurrentIndex());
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
void Announce(QWidget* Board, const QString& Text) {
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
