// Making picture strips: each picture cropped to its centred square, scaled, and set side by side
// in a 24-bit BMP file that the game reads as its deck.
#pragma once

#include <QByteArray>
#include <QImage>
#include <functional>
#include <string>
#include <vector>

#include "game/board.h"
#include "tools/deck_decode.h"
#include "tools/deck_files.h"

constexpr int DefaultPictureSize = 100;
constexpr int MinPictureSize = 8;
constexpr int MaxPictureSize = 1000;

// Throws std::runtime_error "Picture size N is out of range: from 8 to 1000" for a size the
// strip cannot be made in.
void CheckPictureSize(int Size);

// Squares (each Size x Size) side by side from the left, in order, above one white pixel row that
// belongs to no picture: Size x count pixels wide, Size + 1 high.
QImage BuildStrip(const std::vector<QImage>& Squares, int Size);

// Image as an uncompressed 24-bit BMP file: the 14-byte file header, the 40-byte info header,
// then the rows bottom-up, each blue, green, red per pixel and padded to a multiple of 4 bytes.
QByteArray EncodeBmp24(const QImage& Image);

// What MakeStrip tells while it works; either may be left empty.
struct MakeReport {
  // A line for the user: a warning ("warning: ...") or a notice, without a full stop.
  std::function<void(const std::string& Text)> Notice;
  // Before waiting for the Number-th picture's card (from 1).
  DecodeProgress Progress;
};

// Makes the strip file Output from Images at Size pixels per picture and returns the board the
// game will deal from it. Before decoding any pixel it refuses a size out of range, an Output that
// cannot be written or that is one of Images (unless that image is a deck the game plays: it is
// left out, with a notice, and replaced), an image that is no regular file, a number of pictures
// that gives no board with a picture for every pair (see PlanBoard), and an image whose header
// cannot be read; it warns of pictures never dealt and of a window too large for a common screen.
// Then it decodes the pictures in parallel and fails on the first, in order, that is damaged.
// Output is untouched on any failure.
StripLayout MakeStrip(const std::string& Output, const std::vector<std::string>& Images, int Size,
                      const MakeReport& Report = {});

// Loads a strip exactly as the game does at start-up and returns the board it gives. Throws
// std::runtime_error with the game's text for a strip the game cannot play.
StripLayout CheckStrip(const std::string& FileName);

// "FILE: T pictures of NxN -> R rows x C columns, P pairs, board W x H", with ", K black cards"
// or ", K pictures unused" before ", board" for a strip whose board has more or fewer pairs than
// pictures.
std::string DescribeStrip(const std::string& FileName, const StripLayout& Layout);
