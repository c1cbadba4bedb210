// HEIC and AVIF photos through libheif's encoders, as a phone writes them.
#include "deck/heif_photos.h"

#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <cstring>

namespace {

// EXPECT_EQ records a failure without leaving the caller, so EncodedHeif still goes on to its
// later steps.
void ExpectOk(const heif_error& Error, const char* What) {
  EXPECT_EQ(Error.code, heif_error_Ok) << What << ": " << Error.message;
}

// The callback that heif_context_write hands the file's data; Bytes is the QByteArray whose
// address EncodedHeif passes along with the writer.
heif_error AppendToBytes(heif_context*, const void* Data, std::size_t Size, void* Bytes) {
  static_cast<QByteArray*>(Bytes)->append(static_cast<const char*>(Data),
                                          static_cast<qsizetype>(Size));
  return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
}

}  // namespace

QByteArray EncodedHeif(const QImage& Image, HeifKind Kind, int Orientation) {
  // A static local, so libheif is initialised on the first call only.
  static const heif_error Loaded = heif_init(nullptr);
  static_cast<void>(Loaded);
  // Three bytes a pixel in R, G, B order, matching the interleaved 8-bit plane filled below.
  const QImage rgb = Image.convertToFormat(QImage::Format_RGB888);
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  ExpectOk(
      heif_context_get_encoder_for_format(
          context, Kind == HeifKind::Heic ? heif_compression_HEVC : heif_compression_AV1, &encoder),
      "an encoder");
  QByteArray bytes;
  // Without an encoder the test has already failed, and the result is an empty array.
  if (encoder) {
    heif_encoder_set_lossy_quality(encoder, 95);
    // Debian 12's AV1 encoder aborts at chroma 4:2:0 and 4:4:4.
    if (Kind == HeifKind::Avif)
      ExpectOk(heif_encoder_set_parameter(encoder, "chroma", "422"), "chroma");
    heif_image* image = nullptr;
    ExpectOk(heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB,
                               heif_chroma_interleaved_RGB, &image),
             "an image");
    ExpectOk(heif_image_add_plane(image, heif_channel_interleaved, rgb.width(), rgb.height(), 8),
             "its plane");
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    // Copied row by row because the two strides may differ: QImage pads rows to four bytes, so 97
    // pixels take 291 bytes in a 292-byte row, while libheif picks its own stride.
    for (int y = 0; y < rgb.height(); ++y) {
      std::memcpy(plane + static_cast<std::ptrdiff_t>(y) * stride, rgb.constScanLine(y),
                  static_cast<std::size_t>(rgb.width()) * 3);
    }
    heif_encoding_options* options = heif_encoding_options_alloc();
    // heif_orientation numbers its values as EXIF does, 1 to 8, so a cast is enough; the pixels
    // themselves stay unturned.
    options->image_orientation = static_cast<heif_orientation>(Orientation);
    ExpectOk(heif_context_encode_image(context, image, encoder, options, nullptr), "encoding");
    heif_encoding_options_free(options);
    heif_image_release(image);
    heif_encoder_release(encoder);
    // The context keeps the encoded picture, so it can be written after the image and encoder are
    // released.
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = AppendToBytes;
    ExpectOk(heif_context_write(context, &writer, &bytes), "writing");
  }
  heif_context_free(context);
  return bytes;
}
