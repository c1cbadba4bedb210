// pairs-deck without a terminal, as the desktop starts it: the tool runs on a thread of its own,
// a progress window shows when it takes longer than a second, and a refusal or failure shows in a
// message box. The toolkit's application is made only when a window is shown.
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "pairs-deck/deck_cli.h"

// Whether a window would reach a user: a display to show it on that answers (ReachDisplay), on a
// platform that shows windows (not the offscreen or minimal ones, which show nothing). Asked
// before any window is made, since the toolkit ends the process when it cannot connect.
bool CanShowWindows();

// Runs Tool, which runs pairs-deck with the hooks it is given (Hooks, with the windows' own
// added), on a thread of its own, and returns its exit status. While it takes longer than about a
// second, a progress window tells which picture is read; its Cancel, before the strip is being
// written, says so on Err and ends the process at once with nothing written. Before the strip is
// written the window's own thread takes Cancel away. The line of a refusal or failure then shows
// in a message box titled "pairs-deck". The windows carry the game's icon and window class.
int RunWithWindows(const std::function<int(const DeckToolHooks&)>& Tool, const DeckToolHooks& Hooks,
                   std::ostream& Err);

// Shows Line in a message box titled "pairs-deck" and waits for the user to close it.
void ShowFailure(const std::string& Line);
