// Making picture strips: each picture cropped to its centred square, scaled, and set side by side
// in a 24-bit BMP file that the game reads as its deck.
#pragma once

#include <QByteArray>
#include <QImage>
#include <string>
#include <vector>

#include "game/board.h"

constexpr int DefaultPictureSize = 100;
constexpr int MinPictureSize = 8;
constexpr int MaxPictureSize = 1000;

// Throws std::runtime_error "Picture size N is out of range: from 8 to 1000" for a size the
// strip cannot be made in.
void CheckPictureSize(int Size);

// Reads an image in any format Qt reads, turned upright as its file says (photos taken sideways).
// Throws std::runtime_error "Cannot read image "<file>": <reason>".
QImage ReadPicture(const std::string& FileName);

// The centred square of Picture (as large as its shorter side), scaled smoothly to Size x Size.
// Transparent parts show on white. The result is opaque (Format_RGB32).
QImage SquarePicture(const QImage& Picture, int Size);

// Squares (each Size x Size) side by side from the left, in order, above one white pixel row that
// belongs to no picture: Size x count pixels wide, Size + 1 high.
QImage BuildStrip(const std::vector<QImage>& Squares, int Size);

// Image as an uncompressed 24-bit BMP file: the 14-byte file header, the 40-byte info header,
// then the rows bottom-up, each blue, green, red per pixel and padded to a multiple of 4 bytes.
QByteArray EncodeBmp24(const QImage& Image);

// Writes Bytes to a temporary file beside FileName and renames it into place once complete, so
// FileName is either its old self or the whole new file, and no temporary file stays behind.
// Throws std::runtime_error "Cannot write "<file>": <reason>".
void WriteWholeFile(const std::string& FileName, const QByteArray& Bytes);

// Makes the strip file Output from Images at Size pixels per picture and returns the board the
// game will deal from it. Refuses, before reading any image, a size out of range and a number of
// pictures the game refuses (with the game's own text); then fails on the first image it cannot
// read. Output is untouched on any failure.
StripLayout MakeStrip(const std::string& Output, const std::vector<std::string>& Images, int Size);

// Loads a strip exactly as the game does at start-up and returns the board it gives. Throws
// std::runtime_error with the game's text for a strip the game cannot play.
StripLayout CheckStrip(const std::string& FileName);

// "FILE: T pictures of NxN -> R rows x C columns, P pairs"
std::string DescribeStrip(const std::string& FileName, const StripLayout& Layout);
