// The progress window and the message box of pairs-deck started without a terminal.
#include "pairs-deck/deck_windows.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "pairs-deck/display_check.h"
#include "pairs-deck/play.h"
#include "platform/program_icon.h"

namespace {

const char Title[] = "pairs-deck";
// The name the windows are known by to the desktop, as the game's window is: the class its menu
// entries name in StartupWMClass.
const char WindowClassName[] = "pairs";

// How long the tool works unseen before its progress window shows.
constexpr std::chrono::milliseconds QuietTime{1000};
// How often the progress window looks at the tool's progress.
constexpr int PollMilliseconds = 50;
// The widest a photo's name is shown in the progress window; a longer one loses its middle.
constexpr int NameWidth = 320;

class ProgressWindow;

// What the tool's thread tells the window's, under Lock.
struct SharedState {
  std::mutex Lock;
  int Number = 0;
  int Count = 0;
  std::string FileName;
  bool Writing = false;  // past the point where Cancel could leave nothing written
  std::vector<std::string> MadeFolders;
  std::string Failure;
  ProgressWindow* Window = nullptr;  // while the progress window is shown
};

// The toolkit's application for the windows, made on first use; its arguments outlive it. The
// windows carry the game's icon and its name.
class WindowApplication {
 public:
  WindowApplication()
      : FName(WindowClassName), FArgv{FName.data(), nullptr}, FApplication(FArgc, FArgv) {
    const QIcon icon = ReadProgramIcon();
    if (!icon.isNull()) QApplication::setWindowIcon(icon);
  }

 private:
  std::string FName;
  int FArgc = 1;
  char* FArgv[2];
  QApplication FApplication;
};

// The progress window: which photo is read, a bar, and Cancel while nothing is being written.
// Cancel, Escape and closing the window are one: while the tool only reads photos, they remove the
// folders play made for the deck and end the process, leaving nothing behind; once writing has
// begun the button is gone, and Escape and closing do nothing.
class ProgressWindow : public QDialog {
 public:
  ProgressWindow(SharedState& State, std::ostream& Err)
      : FState(State),
        FErr(Err),
        FLabel(new QLabel(QStringLiteral("Reading the photos..."))),
        FBar(new QProgressBar),
        FCancel(new QPushButton(QStringLiteral("Cancel"))) {
    setWindowTitle(QString::fromLatin1(Title));
    FBar->setRange(0, 0);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(FCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FLabel);
    layout->addWidget(FBar);
    layout->addLayout(buttons);
    FLabel->setMinimumWidth(
        NameWidth +
        QFontMetrics(FLabel->font()).horizontalAdvance(QStringLiteral("Reading photo 20 of 20: ")));
    // The window keeps its shape when Cancel goes.
    QSizePolicy keepsPlace = FCancel->sizePolicy();
    keepsPlace.setRetainSizeWhenHidden(true);
    FCancel->setSizePolicy(keepsPlace);
    QObject::connect(FCancel, &QPushButton::clicked, [this] { Cancel(); });
  }

  // Brings the window up to the tool's progress.
  void Update() {
    const std::lock_guard<std::mutex> lock(FState.Lock);
    if (FState.Writing) {
      ShowWriting();
      return;
    }
    if (FState.Count == 0) return;
    FBar->setRange(0, FState.Count);
    FBar->setValue(FState.Number - 1);
    const QString name =
        QString::fromStdString(FState.FileName.substr(FState.FileName.find_last_of('/') + 1));
    FLabel->setText(QStringLiteral("Reading photo %1 of %2: %3")
                        .arg(FState.Number)
                        .arg(FState.Count)
                        .arg(FLabel->fontMetrics().elidedText(name, Qt::ElideMiddle, NameWidth)));
  }

  // On the window's thread, before the tool writes: from here on nothing cancels.
  void StopCancel() {
    const std::lock_guard<std::mutex> lock(FState.Lock);
    FState.Writing = true;
    ShowWriting();
  }

 protected:
  void reject() override { Cancel(); }

  void closeEvent(QCloseEvent* Event) override {
    Event->ignore();
    Cancel();
  }

 private:
  void ShowWriting() {
    FCancel->setEnabled(false);
    FCancel->hide();
    FBar->setValue(FBar->maximum());
    FLabel->setText(QStringLiteral("Writing the deck..."));
  }

  void Cancel() {
    const std::lock_guard<std::mutex> lock(FState.Lock);
    if (FState.Writing) return;
    RemoveEmptyFolders(FState.MadeFolders);
    FErr << "pairs-deck: cancelled; nothing was written.\n";
    std::_Exit(DeckFailed);
  }

  SharedState& FState;
  std::ostream& FErr;
  QLabel* FLabel;
  QProgressBar* FBar;
  QPushButton* FCancel;
};

DeckToolHooks WithSharedState(const DeckToolHooks& Hooks,
                              const std::shared_ptr<SharedState>& State) {
  DeckToolHooks hooks = Hooks;
  hooks.Reading = [State, Hooks](int Number, int Count, const std::string& FileName) {
    {
      const std::lock_guard<std::mutex> lock(State->Lock);
      State->Number = Number;
      State->Count = Count;
      State->FileName = FileName;
    }
    if (Hooks.Reading) Hooks.Reading(Number, Count, FileName);
  };
  // The window, when there is one, takes Cancel away on its own thread before the tool goes on
  // to write: a click either comes first and cancels, or finds no Cancel.
  hooks.Writing = [State, Hooks] {
    ProgressWindow* window = nullptr;
    {
      const std::lock_guard<std::mutex> lock(State->Lock);
      window = State->Window;
      if (!window) State->Writing = true;
    }
    if (window) {
      QMetaObject::invokeMethod(
          window, [window] { window->StopCancel(); }, Qt::BlockingQueuedConnection);
    }
    if (Hooks.Writing) Hooks.Writing();
  };
  hooks.MadeFolders = [State, Hooks](const std::vector<std::string>& Folders) {
    {
      const std::lock_guard<std::mutex> lock(State->Lock);
      State->MadeFolders = Folders;
    }
    if (Hooks.MadeFolders) Hooks.MadeFolders(Folders);
  };
  hooks.Failed = [State, Hooks](const std::string& Line) {
    {
      const std::lock_guard<std::mutex> lock(State->Lock);
      State->Failure = Line;
    }
    if (Hooks.Failed) Hooks.Failed(Line);
  };
  return hooks;
}

// Shows the progress window until Result is ready.
void WaitInProgressWindow(const std::future<int>& Result, SharedState& State, std::ostream& Err) {
  ProgressWindow window(State, Err);
  window.Update();
  {
    const std::lock_guard<std::mutex> lock(State.Lock);
    State.Window = &window;
  }
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (Result.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
      // Not quit(), which would first ask the window to close, and so to cancel.
      QApplication::exit(0);
      return;
    }
    window.Update();
  });
  poll.start(PollMilliseconds);
  window.show();
  QApplication::exec();
  const std::lock_guard<std::mutex> lock(State.Lock);
  State.Window = nullptr;
}

void ShowFailureBox(const std::string& Line) {
  QMessageBox box(QMessageBox::Critical, QString::fromLatin1(Title), QString::fromStdString(Line),
                  QMessageBox::Ok);
  box.exec();
}

}  // namespace

bool CanShowWindows() {
  return ReachDisplay().State == DisplayState::Reachable;
}

int RunWithWindows(const std::function<int(const DeckToolHooks&)>& Tool, const DeckToolHooks& Hooks,
                   std::ostream& Err) {
  // The toolkit takes the first thread that uses it for its main thread, where its windows must
  // live; the tool's thread reads photos with it, so this one makes itself known first.
  QThread::currentThread();
  const auto state = std::make_shared<SharedState>();
  const DeckToolHooks hooks = WithSharedState(Hooks, state);
  std::future<int> result = std::async(std::launch::async, [&Tool, hooks] { return Tool(hooks); });
  std::unique_ptr<WindowApplication> application;
  if (result.wait_for(QuietTime) != std::future_status::ready) {
    application = std::make_unique<WindowApplication>();
    WaitInProgressWindow(result, *state, Err);
  }
  const int status = result.get();
  if (!state->Failure.empty()) {
    if (!application) application = std::make_unique<WindowApplication>();
    ShowFailureBox(state->Failure);
  }
  return status;
}

void ShowFailure(const std::string& Line) {
  const WindowApplication application;
  ShowFailureBox(Line);
}
