// Whether the display the toolkit would show windows on can be reached, asked of the display's own
// socket before the toolkit is started: the toolkit ends the process when it cannot connect.
#pragma once

#include <string>

enum class DisplayState {
  None,       // no display is named, or the toolkit is told to show nothing (offscreen, minimal)
  Reachable,  // the display named answers, or the toolkit is told to use another kind
  Gone,       // a display is named, and none named answers
};

struct DisplayReach {
  DisplayState State = DisplayState::None;
  std::string Problem;  // when Gone: "the display ":5" cannot be reached (<reason>)"
};

// Looks at QT_QPA_PLATFORM, DISPLAY, WAYLAND_DISPLAY and XDG_RUNTIME_DIR as the toolkit will, and
// connects to the socket of each display named that the toolkit may take (an X server's local or
// TCP socket, a Wayland compositor's), closing it again at once. A TCP connection gets a second.
DisplayReach ReachDisplay();
