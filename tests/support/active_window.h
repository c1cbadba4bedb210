// A window the tests play in as a player's would be: exposed on the screen and holding the
// keyboard focus, so that keys and clicks reach it as the window system delivers them.
#pragma once

#include <gtest/gtest.h>

class QWidget;

// Waits until Window, already shown, is exposed, makes it the active window and waits until it
// is, then handles the events that brought; fails naming the wait that ran out.
testing::AssertionResult ExposedAndActive(QWidget& Window);
