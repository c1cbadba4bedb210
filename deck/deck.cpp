// Cropping, scaling, laying out and writing picture strips, and checking them with the game's own
// loader and board rules.
#include "deck/deck.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>

#include "deck/board_plan.h"
#include "deck/deck_text.h"
#include "loader/bmp_file.h"

namespace {

// Loads a strip as the game does; Width is the strip's width in pixels.
StripLayout LoadStrip(const std::string& FileName, int& Width) {
  StripLayout layout;
  LoadBmpFile(FileName, [&](int StripWidth, int StripHeight) {
    Width = StripWidth;
    layout = LayoutStrip(StripWidth, StripHeight);
  });
  return layout;
}

// Why FileName is no deck, the only kind of existing file make replaces: a strip the game deals
// from that holds whole pictures side by side, as make writes them. Nothing for a deck; an empty
// reason for a file the game does not play; else what keeps the strip the game plays from being
// one make writes.
std::optional<std::string> NoDeckReason(const std::string& FileName) {
  try {
    int width = 0;
    const StripLayout layout = LoadStrip(FileName, width);
    if (layout.ColCount == 0) return std::string();
    if (width != layout.TileCount * layout.CellSize) {
      return std::string("its width is not a whole number of pictures");
    }
    return std::nullopt;
  } catch (const std::runtime_error&) {
    return std::string();
  }
}

[[noreturn]] void RefuseNamedTwice(const std::string& Image, const std::string& First) {
  const std::string again =
      Image == First ? "it is named twice" : "it is " + Quoted(First) + " again, by another name";
  RefuseToRead(Image, again + "; each picture makes one pair, so name it once");
}

// Refuses a picture named twice, however it is spelled: the game would show its pairs alike,
// never matching. The files opened are compared, so a name given to another file meanwhile
// changes nothing.
void RefuseAnyNamedTwice(const std::vector<PictureFile>& Pictures) {
  std::map<FileIdentity, const PictureFile*> firstOfEach;
  for (const PictureFile& picture : Pictures) {
    const auto [first, isFirst] = firstOfEach.emplace(picture.Identity, &picture);
    if (!isFirst) RefuseNamedTwice(picture.FileName, first->second->FileName);
  }
}

// Refuses to replace the deck Output with a strip made of other decks: "-o decks/*.bmp" names
// the first deck, and the shell puts the others after it.
void RefuseDecksAmongPictures(const std::string& Output, const std::vector<PictureFile>& Pictures) {
  for (const PictureFile& picture : Pictures) {
    if (IsDeck(picture.FileName)) {
      RefuseToWrite(Output, "it is a deck, and so is the picture " + Quoted(picture.FileName) +
                                "; name the strip to write after -o, and photos after it");
    }
  }
}

// The Images, each opened once, without the old deck at Output, which a "*" catches when make
// runs again in its folder. Refuses Output when it is any other of the Images, or an existing file
// that is no deck: the name after -o may be a photo that the shell put there, the user having
// left the strip's name out. Refuses an image that is no regular file, and one named twice.
std::vector<PictureFile> PicturesToRead(const std::string& Output, const StripTarget& Target,
                                        const std::vector<std::string>& Images,
                                        const MakeReport& Report, OwnOutput Own) {
  std::vector<PictureFile> pictures;
  const std::optional<std::string> noDeck =
      Target.Exists ? NoDeckReason(Target.Written) : std::nullopt;
  const bool ours = Own == OwnOutput::Replaced && Target.Written == Output;
  const bool replacesDeck = Target.Exists && (!noDeck || ours);
  bool leftOut = false;
  for (const std::string& image : Images) {
    PictureFile picture = OpenPictureFile(image);
    if (!Target.Exists || !(picture.Identity == Target.Identity)) {
      // No strip holds more than MaxPictures pictures, and PlanBoard refuses so many: the files
      // past them are judged but not kept open, since a "*" may name thousands.
      if (pictures.size() >= MaxPictures) picture.File.reset();
      pictures.push_back(std::move(picture));
    } else if (!replacesDeck) {
      RefuseToWrite(Output, "it is the picture " + Quoted(image) +
                                ", not a deck; name the strip to write after -o");
    } else if (!leftOut) {
      leftOut = true;
      if (Report.Notice) {
        Report.Notice("leaving out " + Quoted(image) + ": it is the deck being replaced");
      }
    }
  }
  if (replacesDeck && !leftOut) RefuseDecksAmongPictures(Output, pictures);
  if (Target.Exists && !replacesDeck) {
    const std::string what = Target.Written == Output
                                 ? "it exists and"
                                 : "it is a symbolic link to " + Quoted(Target.Written) + ", which";
    const std::string why = noDeck->empty() ? "" : " (" + *noDeck + ")";
    RefuseToWrite(Output, what + " is not a deck" + why + "; name a new file, or remove it first");
  }
  RefuseAnyNamedTwice(pictures);
  return pictures;
}

std::vector<std::string> NamesOf(const std::vector<PictureFile>& Pictures) {
  std::vector<std::string> names;
  for (const PictureFile& picture : Pictures) names.push_back(picture.FileName);
  return names;
}

// Warnings for different pictures that give the same card pixel for pixel.
std::vector<std::string> SameCardWarnings(const std::vector<QImage>& Cards,
                                          const std::vector<std::string>& Names) {
  std::vector<std::string> warnings;
  for (std::size_t k = 0; k < Cards.size(); ++k) {
    for (std::size_t first = 0; first < k; ++first) {
      if (Cards[first] == Cards[k]) {
        warnings.push_back("warning: " + Quoted(Names[first]) + " and " + Quoted(Names[k]) +
                           " give the same card: its pairs will look alike but never match");
        break;
      }
    }
  }
  return warnings;
}

void Tell(const MakeReport& Report, const std::string& Text) {
  if (Report.Notice && !Text.empty()) Report.Notice(Text);
}

}  // namespace

bool IsDeck(const std::string& FileName) {
  return !NoDeckReason(FileName);
}

QImage BuildStrip(const std::vector<QImage>& Squares, int Size) {
  QImage strip(Size * static_cast<int>(Squares.size()), Size + 1, QImage::Format_RGB32);
  strip.fill(Qt::white);
  for (std::size_t k = 0; k < Squares.size(); ++k) {
    const QImage square = Squares[k].convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < Size; ++y) {
      std::memcpy(strip.scanLine(y) + k * Size * sizeof(QRgb), square.constScanLine(y),
                  Size * sizeof(QRgb));
    }
  }
  return strip;
}

StripLayout MakeStrip(const std::string& Output, const std::vector<std::string>& Images, int Size,
                      const MakeReport& Report, OwnOutput Own) {
  if (Images.empty()) throw std::runtime_error("A strip needs at least one picture");
  const StripTarget target = CheckStripTarget(Output);
  const std::vector<PictureFile> pictures = PicturesToRead(Output, target, Images, Report, Own);
  const std::vector<std::string> names = NamesOf(pictures);
  const StripLayout layout = PlanBoard(static_cast<int>(pictures.size()), Size);
  Tell(Report, UnusedPicturesWarning(layout, names));
  Tell(Report, ScreenFitWarning(layout));
  std::vector<PictureHeader> headers;
  headers.reserve(pictures.size());
  for (const PictureFile& picture : pictures) headers.push_back(ReadPictureHeader(picture, Size));
  if (Report.HeadersRead) Report.HeadersRead();
  const std::vector<QImage> cards = DecodeCards(headers, Size, Report.Progress);
  for (const std::string& warning : SameCardWarnings(cards, names)) Tell(Report, warning);
  const QByteArray strip = EncodeBmp24(BuildStrip(cards, Size));
  if (Report.Writing) Report.Writing(Output);
  WriteWholeFile(Output, target, strip);
  return layout;
}

StripLayout CheckStrip(const std::string& FileName) {
  int width = 0;
  return LoadStrip(FileName, width);
}

std::string DescribeStrip(const std::string& FileName, const StripLayout& Layout) {
  const std::string size = std::to_string(Layout.CellSize);
  std::string facts;
  if (const int black = BlackCards(Layout)) facts += ", " + std::to_string(black) + " black cards";
  if (const int unused = UnusedPictures(Layout)) {
    facts += ", " + Counted(unused, "picture") + " unused";
  }
  return ShownName(FileName) + ": " + std::to_string(Layout.TileCount) + " pictures of " + size +
         "x" + size + " -> " + RowsAndColumnsText(Layout) + ", " +
         std::to_string(PairCount(Layout.RowCount, Layout.ColCount)) + " pairs" + facts +
         ", board " + BoardSizeText(Layout);
}
