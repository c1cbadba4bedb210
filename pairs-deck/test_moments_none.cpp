// Where no library can be put into the program ahead of it, there is no hold on a run: reaching
// a moment does nothing.
#include "pairs-deck/test_moments.h"

void ReachMoment(const std::string&) {}
