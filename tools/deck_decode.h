// Reading photos into cards: every picture's header first, then the pixels, each picture decoded
// only as large as its card needs, on every processor core, in bounded memory.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The most memory the decoding of one picture may take, and all decodings at once.
constexpr std::int64_t MaxDecodeBytes = std::int64_t{1} << 30;

// What a picture's header tells, read before any pixel.
struct PictureHeader {
  std::string FileName;
  QByteArray Format;           // "jpeg", "png", ...
  QSize StoredSize;            // as stored, before the turn the file asks for; invalid if untold
  std::int64_t DecodeBytes{};  // the memory its decoding to a card takes at most
};

// Reads the header of the picture FileName, to be made into a Size x Size card. Throws
// std::runtime_error "Cannot read image "<file>": <reason>" for a file that is not a regular file
// or cannot be opened, in no format the toolkit reads, with a damaged size, or too large to decode
// within MaxDecodeBytes.
PictureHeader ReadPictureHeader(const std::string& FileName, int Size);

// Decodes the picture into its card: its centred square, turned upright as the file says, scaled
// smoothly to Size x Size, opaque. Formats that can are decoded already scaled down (JPEG also
// only its square), others at full size once. Throws std::runtime_error
// "Cannot read image "<file>": <reason>", also for a picture the decoder found damaged or cut
// short, which it would otherwise fill with grey.
QImage DecodeCard(const PictureHeader& Header, int Size);

// Called on the calling thread before waiting for the card of the Number-th picture (from 1).
using DecodeProgress = std::function<void(int Number, int Count, const std::string& FileName)>;

// Decodes the cards of all Headers, one picture per processor core at a time and within
// MaxDecodeBytes together, and returns them in the order of Headers. When a picture fails, stops
// the others and throws the error of the first failing picture in that order.
std::vector<QImage> DecodeCards(const std::vector<PictureHeader>& Headers, int Size,
                                const DecodeProgress& Progress);

// The centred square of Picture (as large as its shorter side), scaled smoothly to Size x Size.
// Transparent parts show on white. The result is opaque (Format_RGB32).
QImage SquarePicture(const QImage& Picture, int Size);
