// Where a card lies in a photo and how it is scaled: the centred square, the sizes the decoders
// are asked for, and the square made into an opaque card.
#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <cstdint>

// Value / Divisor rounded up, for positive numbers whose quotient fits an int.
int CeilDiv(std::int64_t Value, std::int64_t Divisor);

// The centred square of a picture of Size, as large as its shorter side.
QRect CentredSquare(QSize Size);

// Stored scaled so that its shorter side is Side pixels, rounded up.
QSize CoverSize(QSize Stored, int Side);

// JPEG decodes at 1/2, 1/4 or 1/8 of its size when the card needs no more pixels than that.
int JpegScaleDenominator(QSize Stored, int Size);

// The centred square moved and shrunk by less than Step pixels so that its corner and side are
// whole multiples of Step: the JPEG decoder scales a cut-out down only when they are, and decodes
// it whole otherwise.
QRect AlignedSquare(QSize Stored, int Step);

// The centred square of Picture (as large as its shorter side), scaled smoothly to Size x Size.
// Transparent parts show on white. The result is opaque (Format_RGB32).
QImage SquarePicture(const QImage& Picture, int Size);
