// Phone photos made by the tests: HEIC and AVIF files encoded with libheif, with the turn a camera
// records for a photo taken upright.
#pragma once

#include <QByteArray>
#include <QImage>

enum class HeifKind { Heic, Avif };

// Image encoded as Kind, its file telling a viewer to show it turned as the EXIF orientation
// Orientation says (1: as stored, 6: a quarter clockwise, ...).
QByteArray EncodedHeif(const QImage& Image, HeifKind Kind, int Orientation = 1);
