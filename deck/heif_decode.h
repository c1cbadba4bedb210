// Phone photos, HEIF (HEIC) and AVIF, read through libheif where the build has it: told by their
// contents, read from the picture's one open file, turned upright as the camera recorded.
#pragma once

#include <QByteArray>
#include <QImage>
#include <cstdint>

#include "deck/picture_header.h"

// Whether the file's first bytes (at least 12 of them) start a HEIF or AVIF file this build reads.
bool IsHeifPicture(const QByteArray& FirstBytes);

// Memory that decoding a HEIF or AVIF photo takes, a pixel of it, for a photo of BitsPerSample
// bits a channel: the decoder's picture and libheif's copy of its planes (at most 3 samples a
// pixel, of 1 byte or, past 8 bits, 2), the colour picture made from them and the copy the card
// is cut and scaled from (4 bytes each), and past 8 bits the conversion to 8. The picture is
// decoded at its full size. Measured on photos of 48 megapixels: 10.2 bytes a pixel at 8 bits,
// 12.9 to 17.0 at 10.
constexpr std::int64_t HeifDecodeBytesPerPixel(int BitsPerSample) {
  return BitsPerSample > 8 ? 2 * 3 * 2 + 4 + 4 + 2 : 1 * 3 * 2 + 4 + 4;
}

// Fills in the header of a HEIF or AVIF picture: its format "heif", its size and the memory its
// decoding takes. Throws std::runtime_error "Cannot read image "<file>": <reason>" for a file that
// is damaged or cut short before its size.
void ReadHeifHeader(PictureHeader& Header);

// Decodes the HEIF or AVIF picture into its Size x Size card, upright. Throws std::runtime_error
// "Cannot read image "<file>": <reason>" for a picture damaged or cut short, or coded in a way no
// decoder of the system reads.
QImage DecodeHeifCard(const PictureHeader& Header, int Size);
