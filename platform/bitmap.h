// A picture read from a BMP file, whose canvas other canvases can copy from.
#pragma once

#include <memory>
#include <string>

#include "loader/bmp_decoder.h"
#include "platform/canvas.h"

class QImage;

class TBitmap {
 public:
  TBitmap();
  ~TBitmap();
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  // Reads the BMP file FileName (a relative name is looked up in the current directory). On
  // failure throws std::runtime_error with one of these texts and leaves the bitmap empty:
  //   "Cannot open file "<full path>". <reason>"   the system's reason, or "Not a regular file"
  //                                 for a FIFO, a socket or a device, none of which is read
  //   "Bitmap image is not valid"   no "BM", a bad header, unsupported or undecodable data
  //   "Stream read error"           the file ends before its header, palette or pixels do
  //   "Bitmap image is too large"   the pixels would need more than 256 MiB
  // An empty file gives a bitmap of 0 x 0 pixels without error. CheckSize, when given, sees the
  // picture's width and height (0 x 0 for an empty file) once its header is read and checked and
  // before any pixel is decoded; what it throws passes on, the bitmap left empty.
  void LoadFromFile(const std::string& FileName, const TSizeCheck& CheckSize = {});

  // Makes the bitmap a black picture of Width x Height pixels (empty when either is 0 or less).
  void SetSize(int Width, int Height);

  int Width() const;
  int Height() const;
  TCanvas& Canvas() { return FCanvas; }
  const TCanvas& Canvas() const { return FCanvas; }

 private:
  std::unique_ptr<QImage> FImage;
  TCanvas FCanvas;
};
