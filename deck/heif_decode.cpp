// HEIF and AVIF photos through libheif, every byte read from the picture's one open file.
#include "deck/heif_decode.h"

#include <libheif/heif.h>

#include <QImage>
#include <memory>
#include <string>
#include <system_error>

#include "deck/card_geometry.h"
#include "deck/deck_text.h"
#include "loader/regular_file.h"

namespace {

// libheif loads its decoders (plugins, on newer systems) once, for the whole program.
void InitHeif() {
  static const heif_error Loaded = heif_init(nullptr);
  static_cast<void>(Loaded);
}

// What libheif reads of the picture: the open file at a position of the reader's own, never past
// the length it had when it was opened.
struct HeifSource {
  explicit HeifSource(const PictureFile& Read) : Picture(&Read) {}
  const PictureFile* Picture;
  std::int64_t Position = 0;
  std::string ReadError;  // the system's reason, when a read failed
};

std::int64_t SourcePosition(void* Source) {
  return static_cast<HeifSource*>(Source)->Position;
}

int SourceRead(void* Into, std::size_t Count, void* Source) {
  auto& source = *static_cast<HeifSource*>(Source);
  try {
    const std::size_t read = ReadAt(source.Picture->File->Get(), Into, Count,
                                    static_cast<std::uint64_t>(source.Position));
    if (read != Count) return 1;
  } catch (const std::system_error& e) {
    source.ReadError = e.code().message();
    return 1;
  }
  source.Position += static_cast<std::int64_t>(Count);
  return 0;
}

int SourceSeek(std::int64_t Position, void* Source) {
  auto& source = *static_cast<HeifSource*>(Source);
  if (Position < 0 || Position > source.Picture->Size) return 1;
  source.Position = Position;
  return 0;
}

heif_reader_grow_status SourceWaitForSize(std::int64_t Size, void* Source) {
  return Size <= static_cast<HeifSource*>(Source)->Picture->Size
             ? heif_reader_grow_status_size_reached
             : heif_reader_grow_status_size_beyond_eof;
}

// Version 1 of the reader: newer libheifs have more members, which stay empty.
heif_reader SourceReaderFunctions() {
  heif_reader reader{};
  reader.reader_api_version = 1;
  reader.get_position = SourcePosition;
  reader.read = SourceRead;
  reader.seek = SourceSeek;
  reader.wait_for_file_size = SourceWaitForSize;
  return reader;
}

const heif_reader SourceReader = SourceReaderFunctions();

struct ContextFree {
  void operator()(heif_context* Context) const { heif_context_free(Context); }
};
struct HandleRelease {
  void operator()(const heif_image_handle* Handle) const { heif_image_handle_release(Handle); }
};
struct ImageRelease {
  void operator()(const heif_image* Image) const { heif_image_release(Image); }
};
struct OptionsFree {
  void operator()(heif_decoding_options* Options) const { heif_decoding_options_free(Options); }
};

using HeifHandle = std::unique_ptr<const heif_image_handle, HandleRelease>;

// Why libheif refused, said as the other decoders' refusals are.
std::string HeifReason(const heif_error& Error, const HeifSource& Source, const char* Damaged) {
  if (!Source.ReadError.empty()) return Source.ReadError;
  if (Error.subcode == heif_suberror_End_of_data) return "the file is cut short";
  if (Error.code == heif_error_Memory_allocation_error) return "not enough memory to decode it";
  // A decoder that fails on the data found it damaged; one missing for its coding is no damage.
  if (Error.code == heif_error_Unsupported_feature ||
      Error.code == heif_error_Unsupported_filetype) {
    return std::string("it is coded in a way no decoder here reads (") + Error.message + ")";
  }
  return std::string(Damaged) + " (" + Error.message + ")";
}

// The primary picture of the open HEIF file, read by Context through Source.
HeifHandle OpenPrimary(heif_context* Context, HeifSource& Source, const char* Damaged) {
  const std::string& name = Source.Picture->FileName;
  heif_error error = heif_context_read_from_reader(Context, &SourceReader, &Source, nullptr);
  if (error.code != heif_error_Ok) RefuseToRead(name, HeifReason(error, Source, Damaged));
  heif_image_handle* handle = nullptr;
  error = heif_context_get_primary_image_handle(Context, &handle);
  if (error.code != heif_error_Ok) RefuseToRead(name, HeifReason(error, Source, Damaged));
  return HeifHandle(handle);
}

const char DamagedSize[] = "its size cannot be read: the file is damaged or cut short";
const char DamagedPicture[] = "the picture is damaged or cut short";

}  // namespace

bool IsHeifPicture(const QByteArray& FirstBytes) {
  InitHeif();
  return heif_check_filetype(reinterpret_cast<const std::uint8_t*>(FirstBytes.constData()),
                             static_cast<int>(FirstBytes.size())) == heif_filetype_yes_supported;
}

void ReadHeifHeader(PictureHeader& Header) {
  InitHeif();
  const std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
  HeifSource source(Header.Picture);
  const HeifHandle handle = OpenPrimary(context.get(), source, DamagedSize);
  Header.Format = "heif";
  // As stored: the camera's turn is applied while decoding, and changes no pixel count.
  Header.StoredSize = QSize(heif_image_handle_get_ispe_width(handle.get()),
                            heif_image_handle_get_ispe_height(handle.get()));
  if (Header.StoredSize.isEmpty()) RefuseToRead(Header.Picture.FileName, DamagedSize);
  // An untold depth (-1) counts as more than 8 bits.
  const int bits = heif_image_handle_get_luma_bits_per_pixel(handle.get());
  Header.DecodeBytes = HeifDecodeBytesPerPixel(bits < 0 ? 16 : bits) * Header.StoredSize.width() *
                       std::int64_t{Header.StoredSize.height()};
}

QImage DecodeHeifCard(const PictureHeader& Header, int Size) {
  InitHeif();
  const std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
  HeifSource source(Header.Picture);
  const HeifHandle handle = OpenPrimary(context.get(), source, DamagedPicture);
  const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;

  const std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
  options->ignore_transformations = 0;  // turned and mirrored as the camera recorded
  options->convert_hdr_to_8bit = 1;
  options->strict_decoding = 1;  // damage is refused, never shown as grey or green blocks
  heif_image* decoded = nullptr;
  const heif_error error = heif_decode_image(
      handle.get(), &decoded, heif_colorspace_RGB,
      alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
  const std::unique_ptr<heif_image, ImageRelease> image(decoded);
  if (error.code != heif_error_Ok) {
    RefuseToRead(Header.Picture.FileName, HeifReason(error, source, DamagedPicture));
  }
  int stride = 0;
  const std::uint8_t* pixels =
      heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
  const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
  if (!pixels || width <= 0 || height <= 0) {
    RefuseToRead(Header.Picture.FileName, DamagedPicture);
  }
  const QImage picture(pixels, width, height, stride,
                       alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
  // SquarePicture copies what it keeps, before the decoded pixels go.
  return SquarePicture(picture, Size);
}
