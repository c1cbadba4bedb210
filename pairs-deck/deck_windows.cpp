// The progress window and the message box of pairs-deck started without a terminal.
#include "pairs-deck/deck_windows.h"

#include <QApplication>
#include <QMessageBox>
#include <QProgressDialog>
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

#include "pairs-deck/play.h"

namespace {

const char Title[] = "pairs-deck";

// How long the tool works unseen before its progress window shows.
constexpr std::chrono::milliseconds QuietTime{1000};
// How often the progress window looks at the tool's progress.
constexpr int PollMilliseconds = 50;

// What the tool's thread tells the window's, under Lock.
struct SharedState {
  std::mutex Lock;
  int Number = 0;
  int Count = 0;
  std::string FileName;
  bool Writing = false;  // past the point where Cancel could leave nothing written
  std::vector<std::string> MadeFolders;
  std::string Failure;
};

bool IsSet(const char* Name) {
  const char* value = std::getenv(Name);
  return value && value[0] != '\0';
}

// The toolkit's application for the windows, made on first use; its arguments outlive it.
class WindowApplication {
 public:
  explicit WindowApplication(const char* ProgramName)
      : FName(ProgramName), FArgv{FName.data(), nullptr}, FApplication(FArgc, FArgv) {}

 private:
  std::string FName;
  int FArgc = 1;
  char* FArgv[2];
  QApplication FApplication;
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
  hooks.Writing = [State, Hooks] {
    {
      const std::lock_guard<std::mutex> lock(State->Lock);
      State->Writing = true;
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

// Brings the window up to the tool's progress; once the strip is being written, Cancel goes.
void ShowProgress(QProgressDialog& Window, SharedState& State) {
  const std::lock_guard<std::mutex> lock(State.Lock);
  if (State.Writing) {
    Window.setCancelButton(nullptr);
    Window.setLabelText(QStringLiteral("Writing the deck..."));
    return;
  }
  if (State.Count == 0) return;
  Window.setMaximum(State.Count);
  Window.setValue(State.Number - 1);
  const std::string name = State.FileName.substr(State.FileName.find_last_of('/') + 1);
  Window.setLabelText(QStringLiteral("Reading photo %1 of %2: %3")
                          .arg(State.Number)
                          .arg(State.Count)
                          .arg(QString::fromStdString(name)));
}

// Shows the progress window until Result is ready. Cancel, while nothing is being written, removes
// the folders play made for the deck and ends the process: the tool's threads are only reading
// photos, so nothing is left behind.
void WaitInProgressWindow(const std::future<int>& Result, SharedState& State, std::ostream& Err) {
  QProgressDialog window(QStringLiteral("Reading the photos..."), QStringLiteral("Cancel"), 0, 0);
  window.setWindowTitle(QString::fromLatin1(Title));
  window.setAutoClose(false);
  window.setAutoReset(false);
  window.setMinimumDuration(0);
  QObject::connect(&window, &QProgressDialog::canceled, [&State, &Err] {
    const std::lock_guard<std::mutex> lock(State.Lock);
    if (State.Writing) return;
    RemoveEmptyFolders(State.MadeFolders);
    Err << "pairs-deck: cancelled; nothing was written.\n";
    std::_Exit(DeckFailed);
  });
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (Result.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
      QApplication::quit();
      return;
    }
    ShowProgress(window, State);
  });
  poll.start(PollMilliseconds);
  window.show();
  QApplication::exec();
}

void ShowFailureBox(const std::string& Line) {
  QMessageBox box(QMessageBox::Critical, QString::fromLatin1(Title), QString::fromStdString(Line),
                  QMessageBox::Ok);
  box.exec();
}

}  // namespace

bool CanShowWindows() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform) {
    const std::string name = platform;
    if (name.rfind("offscreen", 0) == 0 || name.rfind("minimal", 0) == 0) return false;
  }
  return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
}

int RunWithWindows(const std::function<int(const DeckToolHooks&)>& Tool, const DeckToolHooks& Hooks,
                   std::ostream& Err, const char* ProgramName) {
  // The toolkit takes the first thread that uses it for its main thread, where its windows must
  // live; the tool's thread reads photos with it, so this one makes itself known first.
  QThread::currentThread();
  const auto state = std::make_shared<SharedState>();
  const DeckToolHooks hooks = WithSharedState(Hooks, state);
  std::future<int> result = std::async(std::launch::async, [&Tool, hooks] { return Tool(hooks); });
  std::unique_ptr<WindowApplication> application;
  if (result.wait_for(QuietTime) != std::future_status::ready) {
    application = std::make_unique<WindowApplication>(ProgramName);
    WaitInProgressWindow(result, *state, Err);
  }
  const int status = result.get();
  if (!state->Failure.empty()) {
    if (!application) application = std::make_unique<WindowApplication>(ProgramName);
    ShowFailureBox(state->Failure);
  }
  return status;
}

void ShowFailure(const std::string& Line, const char* ProgramName) {
  const WindowApplication application(ProgramName);
  ShowFailureBox(Line);
}
