// Making picture strips: each picture cropped to its centred square, scaled, and set side by side
// in a 24-bit BMP file that the game reads as its deck.
#pragma once

#include <QByteArray>
#include <QImage>
#include <functional>
#include <string>
#include <vector>

#include "deck/bmp_writer.h"
#include "deck/deck_files.h"
#include "deck/decode_pool.h"
#include "game/board.h"

constexpr int DefaultPictureSize = 100;
constexpr int MinPictureSize = 8;
constexpr int MaxPictureSize = 1000;

// Squares (each Size x Size) side by side from the left, in order, above one white pixel row that
// belongs to no picture: Size x count pixels wide, Size + 1 high.
QImage BuildStrip(const std::vector<QImage>& Squares, int Size);

// What MakeStrip tells while it works; either may be left empty.
struct MakeReport {
  // A line for the user: a warning ("warning: ...") or a notice, without a full stop.
  std::function<void(const std::string& Text)> Notice;
  // Before waiting for the Number-th picture's card (from 1).
  DecodeProgress Progress;
  // Once every picture's header is read, before any pixel is decoded.
  std::function<void()> HeadersRead;
  // Before the strip is written to the file named.
  std::function<void(const std::string& Output)> Writing;
};

// Whether an existing Output that is no deck may be replaced: never, as make's -o; or when it is
// a regular file itself, no link, as play's deck in its own data folder, which a crash or a
// restore may have left empty or cut short.
enum class OwnOutput { Kept, Replaced };

// Whether FileName is a deck: a strip the game deals from that holds whole pictures side by side,
// as make writes them.
bool IsDeck(const std::string& FileName);

// Makes the strip file Output from Images at Size pixels per picture (from MinPictureSize to
// MaxPictureSize, as the command line takes it) and returns the board the game will deal from it.
// Before decoding any pixel it refuses an Output that cannot be written, or that exists and is no
// deck the game plays (a deck among Images is left out, with a notice, and replaced), unless Own
// lets it replace such a file; an image
// that is no regular file or that is named twice, by any spelling (each is opened once, and the
// file opened is judged); a number of pictures that gives no board with a picture for every pair
// (see PlanBoard); and an image whose header cannot be read. It warns of pictures never dealt and
// of a window too large for a common screen. Then it decodes the pictures in parallel from the
// files their headers were read from, fails on the first, in order, that is damaged, and warns of
// two pictures that give the same card. Output is untouched on any failure.
StripLayout MakeStrip(const std::string& Output, const std::vector<std::string>& Images, int Size,
                      const MakeReport& Report = {}, OwnOutput Own = OwnOutput::Kept);

// Loads a strip exactly as the game does at start-up and returns the board it gives. Throws
// std::runtime_error with the game's text for a strip the game cannot play.
StripLayout CheckStrip(const std::string& FileName);

// "FILE: T pictures of NxN -> R rows x C columns, P pairs, board W x H", with ", K black cards"
// or ", K pictures unused" before ", board" for a strip whose board has more or fewer pairs than
// pictures.
std::string DescribeStrip(const std::string& FileName, const StripLayout& Layout);
