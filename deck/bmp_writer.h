// Writes pictures as the BMP files the game's decoder (platform/bmp_decoder.h) reads: the form
// pairs-deck gives its strips.
#pragma once

#include <QByteArray>

class QImage;

// Image as an uncompressed 24-bit BMP file: the 14-byte file header, the 40-byte info header,
// then the rows bottom-up, each blue, green, red per pixel and padded to a multiple of 4 bytes.
// Throws std::runtime_error for an image too large for a BMP file's 32-bit sizes.
QByteArray EncodeBmp24(const QImage& Image);
