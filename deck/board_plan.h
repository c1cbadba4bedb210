// Board planning for pairs-deck: what a number of pictures gives on the game's board, cards left
// black when the board has more pairs than the strip has pictures, pictures never dealt when it
// has fewer, the nearest numbers that give one pair per picture, and whether the game's window
// fits a common screen.
#pragma once

#include <string>
#include <vector>

#include "game/board.h"

// The screen a window should fit, and what the window adds to the board around it: the menu bar,
// the title bar and the frame.
constexpr int CommonScreenWidth = 1920;
constexpr int CommonScreenHeight = 1080;
constexpr int WindowExtraWidth = 10;
constexpr int WindowExtraHeight = 60;

// Cards that show black: both cards of every pair whose picture lies beyond the strip.
int BlackCards(const StripLayout& Layout);

// Pictures of the strip that are never dealt: those after the last pair's picture.
int UnusedPictures(const StripLayout& Layout);

// The board Pictures pictures of Size x Size give, laid out by the game's own rules. Refuses, with
// std::runtime_error, a number whose board leaves cards black, has no pair, or that the game
// refuses; the text says why and what to add or remove for the nearest boards with one pair per
// picture, e.g. "19 pictures give 20 pairs, 1 picture short: add 1 picture for 5 rows x 8 columns,
// or remove 5 for 4 rows x 7 columns". A board that leaves pictures unused is returned.
StripLayout PlanBoard(int Pictures, int Size);

// The warning for a board that never deals the last pictures, naming them (Names are the
// pictures in strip order); empty when every picture is dealt.
std::string UnusedPicturesWarning(const StripLayout& Layout, const std::vector<std::string>& Names);

// The board's rows and columns, "5 rows x 8 columns".
std::string RowsAndColumnsText(const StripLayout& Layout);

// The board's size in pixels, "800 x 500".
std::string BoardSizeText(const StripLayout& Layout);

// The warning for a board whose window would not fit a CommonScreenWidth x CommonScreenHeight
// screen, with the largest picture size that fits; empty when it fits.
std::string ScreenFitWarning(const StripLayout& Layout);
