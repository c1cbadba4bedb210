// The turn state machine.
#include "game/turns.h"

#include "game/board.h"
