// A Windows desktop always has a display; only the toolkit's offscreen and minimal platforms,
// asked for by name, show nothing.
#include <cstdlib>
#include <string>

#include "pairs-deck/display_check.h"

DisplayReach ReachDisplay() {
  const char* value = std::getenv("QT_QPA_PLATFORM");
  const std::string platform = value ? value : "";
  if (platform.rfind("offscreen", 0) == 0 || platform.rfind("minimal", 0) == 0) return {};
  return {DisplayState::Reachable, {}};
}
