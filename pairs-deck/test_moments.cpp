// The tool's side of the tests' hold on a run: a call to a function only the tests' preloaded
// library defines.
#include "pairs-deck/test_moments.h"

// Weak and undefined: null unless a preloaded library defines it.
extern "C" void pairs_deck_test_moment(const char* Moment) __attribute__((weak));

void ReachMoment(const std::string& Moment) {
  if (pairs_deck_test_moment) pairs_deck_test_moment(Moment.c_str());
}
