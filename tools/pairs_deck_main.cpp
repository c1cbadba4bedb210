// pairs-deck: makes and checks the game's picture strips from the command line.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "tools/deck_cli.h"

int main(int argc, char** argv) {
  return RunDeckTool(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr,
                     isatty(STDERR_FILENO) == 1);
}
