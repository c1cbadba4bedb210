// Reading a BMP file whole, as the game reads its strip: opened only when it is a regular file,
// decoded a chunk at a time, refused with the game's texts.
#pragma once

#include <string>

#include "loader/bmp_decoder.h"

// Reads the BMP file FileName (a relative name is looked up in the current directory). Throws
// std::runtime_error with one of these texts:
//   "Cannot open file "<full path>". <reason>"   the system's reason, or "Not a regular file"
//                                 for a FIFO, a socket or a device, none of which is read
//   "Bitmap image is not valid"   no "BM", a bad header, unsupported or undecodable data
//   "Stream read error"           the file ends before its header, palette or pixels do
//   "Bitmap image is too large"   the pixels would need more than MaxDecodedBytes
// An empty file gives a picture of 0 x 0 pixels without error. CheckSize, when given, sees the
// picture's width and height (0 x 0 for an empty file) once its header is read and checked and
// before any pixel is decoded; what it throws passes on.
TDecodedBmp LoadBmpFile(const std::string& FileName, const TSizeCheck& CheckSize = {});
