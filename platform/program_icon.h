// The program's icon, as the game and pairs-deck carry it: the pictures under the resource folder
// ":/icon", one per size, each a square of raw 32-bit ARGB words in the machine's byte order,
// stored uncompressed (see cmake/WindowIcon.cmake).
#pragma once

#include <QIcon>

// The icon of every picture under ":/icon", each at its own size; a null icon when the executable
// carries none.
QIcon ReadProgramIcon();
