// The moments of a run at which the tests hold pairs-deck, to act on its windows at a moment a real
// run passes too quickly: they preload a library of their own (tests/deck/deck_preload.cpp)
// that defines pairs_deck_test_moment. Without it, as installed, reaching a moment does nothing;
// nothing the user sets or names can make it do anything else.
#pragma once

#include <string>

// Tells the tests' library, when one is preloaded, that the run has reached Moment, and returns
// when it lets the run go on. The moments, in the order a play meets them:
//   "photos"      play is about to read the photos: its data folder is made and locked
//   "reading N"   the N-th picture's card is awaited (from 1), the others decoding meanwhile
//   "writing"     every card is made, the strip is about to be written; Cancel still cancels
//   "written"     the strip is being written: the progress window, if any, has no Cancel any more
void ReachMoment(const std::string& Moment);
