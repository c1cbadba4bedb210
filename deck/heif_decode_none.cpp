// A build without libheif: no file is a HEIF or AVIF photo it reads, so such files go to the
// toolkit's readers, which refuse them as pictures this tool cannot read.
#include "deck/heif_decode.h"

bool IsHeifPicture(const QByteArray&) {
  return false;
}

void ReadHeifHeader(PictureHeader&) {}

QImage DecodeHeifCard(const PictureHeader&, int) {
  return {};
}
