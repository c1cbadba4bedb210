// How the game ends an error's text when it shows it: the error box and pairs-deck alike.
#pragma once

#include <string>

// Text with a full stop added, unless it ends with one already.
inline std::string WithFullStop(std::string Text) {
  if (Text.empty() || Text.back() != '.') Text += '.';
  return Text;
}
