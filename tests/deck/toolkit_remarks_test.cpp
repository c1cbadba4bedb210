// The image readers' remarks: the words that tell a damaged photo from a whole one.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <string>
#include <vector>

#include "deck/toolkit_remarks.h"
#include "support/photos.h"

namespace {

struct RemarkRow {
  const char* What;
  QByteArray Jpeg;
  std::string First;  // the first remark, as ToolkitRemarks::First gives it
  bool Damage;
};

// The JPEG library decodes past missing or broken data, fills the gap with grey and only remarks
// on it, and the toolkit's reader reports nothing else: damage is told by the remarks' words.
// These are the words, to the letter; a library that rewords them fails here instead of letting
// a damaged photo through or refusing a whole one.
TEST(ToolkitRemarksTest, TheJpegLibrarysRemarksTellDamageFromHarmlessBytes) {
  const QByteArray noisy = Encoded(NoisyPhoto(320, 240), "JPEG");
  QByteArray endsEarly = noisy;
  endsEarly.replace(endsEarly.size() / 2, 2, QByteArray("\xff\xd9", 2));
  const std::vector<RemarkRow> rows = {
      {"a whole JPEG", noisy, "", false},
      {"cut short", noisy.left(noisy.size() / 2),
       " (Corrupt JPEG data: premature end of data segment)", true},
      {"its end marker in its middle", endsEarly,
       " (Corrupt JPEG data: premature end of data segment)", true},
      {"stray bytes between its segments",
       WithStrayBytes(Encoded(Photo(96, 64, Red, Blue), "JPEG")),
       " (Corrupt JPEG data: 3 extraneous bytes before marker 0xdb)", false},
  };
  for (const RemarkRow& row : rows) {
    SCOPED_TRACE(row.What);
    QBuffer buffer;
    buffer.setData(row.Jpeg);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    QImageReader reader(&buffer, "jpeg");
    const ToolkitRemarks remarks;
    EXPECT_FALSE(reader.read().isNull()) << "the reader reports the picture whole";
    EXPECT_EQ(remarks.First(), row.First);
    EXPECT_EQ(remarks.TellOfDamage(), row.Damage);
  }
}

}  // namespace
