// What a picture's header tells, read before any pixel: what the decoders of every format fill
// in and decode from.
#pragma once

#include <QByteArray>
#include <QSize>
#include <cstdint>

#include "deck/deck_files.h"

// What a picture's header tells, read before any pixel.
struct PictureHeader {
  PictureFile Picture;         // the open file the header was read from, and the pixels will be,
                               // with the name it was opened by
  QByteArray Format;           // "jpeg", "png", "bmp", ...: what the contents are
  QSize StoredSize;            // as stored, before the turn the file asks for; invalid if untold
  std::int64_t DecodeBytes{};  // the memory its decoding to a card takes at most
};
