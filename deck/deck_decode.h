// Reading photos into cards: a picture's header first, then its pixels from the same open file,
// its format told by its contents, each picture decoded only as large as its card needs and in
// bounded memory; BMP pictures by the game's own decoder.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <cstdint>
#include <string>

#include "deck/picture_header.h"

// The most memory the decoding of one picture may take, and all decodings at once.
constexpr std::int64_t MaxPhotoDecodeBytes = std::int64_t{1} << 30;

// Reads the header of the open picture, to be made into a Size x Size card. Throws
// std::runtime_error "Cannot read image "<file>": <reason>" for an empty file, a file in no
// format this tool reads ("not a picture this tool can read (PNG, JPEG, BMP, GIF, ...)"), a
// damaged size, a file cut short where its header tells so, or a picture too large to decode
// within MaxPhotoDecodeBytes.
PictureHeader ReadPictureHeader(const PictureFile& Picture, int Size);

// The same for the picture FileName, opened as OpenPictureFile does.
PictureHeader ReadPictureHeader(const std::string& FileName, int Size);

// Decodes the picture into its card: its centred square, turned upright as the file says, scaled
// smoothly to Size x Size, opaque. Formats that can are decoded already scaled down (JPEG also
// only its square), others at full size once. Throws std::runtime_error
// "Cannot read image "<file>": <reason>", also for a picture the decoder found damaged or cut
// short, which it would otherwise fill with grey, and for a file that changed since its header
// was read.
QImage DecodeCard(const PictureHeader& Header, int Size);
