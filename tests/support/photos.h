// Photos the deck tests make: small pictures of known colours, encoded in every format, and
// files shaped as cameras and damaged copies leave them.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QRgb>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdint>

const QRgb CutAway = qRgb(0, 255, 0);  // what the crop to the centred square must cut away
const QRgb Red = qRgb(200, 0, 0);
const QRgb Blue = qRgb(0, 0, 200);
const int JpegTolerance = 24;

// A photo of Width x Height whose centred square is Top above Bottom, the rest CutAway. Filled a
// row at a time, so a photo of a hundred megapixels takes a fraction of a second.
QImage Photo(int Width, int Height, QRgb Top, QRgb Bottom);

// A photo of random pixels: its compressed data fills most of its file, so a cut anywhere past
// the header cuts the pixels.
QImage NoisyPhoto(int Width, int Height);

// Image in Format (a Qt image writer's name), or an empty array and a failed expectation.
QByteArray Encoded(const QImage& Image, const char* Format, int Quality = 90);

// Writes Bytes as FileName, in place of any file of that name; fails the test where it cannot.
void WriteBytes(const QString& FileName, const QByteArray& Bytes);
QByteArray ReadBytes(const QString& FileName);

// A JPEG whose header says to turn it by a quarter clockwise to show it (EXIF orientation 6), as
// phones store photos taken upright.
QByteArray StoredSideways(const QByteArray& Jpeg);

// A JPEG with three stray bytes after its first segment: libjpeg remarks on them and decodes the
// picture whole, as it does for many cameras' files.
QByteArray WithStrayBytes(const QByteArray& Jpeg);

// A small PNG whose header, checksum and all, claims Width x Height pixels, stored as the toolkit
// stores a picture of Format.
QByteArray PngClaiming(std::uint32_t Width, std::uint32_t Height,
                       QImage::Format Format = QImage::Format_RGB32);

// Photo number Number's own colour, and its name in a folder "photos": photos/img01.jpg, ...
QRgb PhotoColour(int Number);
QString PhotoName(int Number);
// The names of photos 1 to Count.
QStringList Photos(int Count);

// The 20 small JPEG photos of a folder "photos", each of its own colours.
void WriteTwentyPhotos(const QTemporaryDir& Folder);
