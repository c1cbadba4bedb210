// The block structure of a GIF file, walked without decoding it: the toolkit's GIF reader shows a
// file cut short as far as it goes, so pairs-deck looks for the file's end itself.
#pragma once

#include <QIODevice>

enum class GifEnding {
  Whole,     // the blocks run to the trailer that ends every GIF file
  CutShort,  // the data end inside a block or before the trailer
  Damaged,   // a block the format does not have
};

// Walks the GIF file on Gif from its start: header, screen descriptor, colour tables, extension
// and image blocks, to the trailer.
GifEnding WalkGifBlocks(QIODevice& Gif);
