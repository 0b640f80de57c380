// The text form: records land in the files as described, names resolve to
// object offsets, and every malformed line is refused with its number.
#include <gtest/gtest.h>

#include "drawfix/description.h"
#include "drawfix/draw_command_writer.h"
#include "record_walk.h"

namespace drawfix {
namespace {

using testing::U16;
using testing::U32;

// Reduces a page to its type words in file order. The low byte is the record class and the high
// byte the sub-kind, so 0x0401 is class 1, sub-kind 4.
std::vector<unsigned> Types(const Bytes& page) {
  std::vector<unsigned> types;
  for (const auto& r : testing::Walk(page)) types.push_back(r.type);
  return types;
}

// Describes one job that uses each record keyword, then checks the order of the type words and a
// few fields that depend on names being resolved. Pen and brush lines go to the object file alone,
// so the page's first record is the bitblt.
TEST(Description, EveryRecordKindIsWrittenInOrder) {
  const DescribedJob job = ReadDescription(R"(# a page of each kind
pen name=thin width=1 colour=0x000000
brush name=red colour=0x0000FF
brush name=lines style=hatched hatch=3 colour=0xFF0000 background=0xFFFFFF
brush name=dots style=pattern bits=AA00550000000000AA00550000000000
bitblt at=10,10 size=16x8
patblt at=30,10 size=20,10 brush=dots
state pen=thin brush=lines rop2=6 bkmode=2
figure style=104 rect=0,20,40,30
figure style=105 rect=0,20,40,30
figure style=205 rect=0,20,40,30
figure style=305 rect=0,20,40,30
figure style=405 rect=0,20,40,30
figure style=505 rect=0,20,40,30
reset
figure style=4 rect=0,40,40,41 pen=thin brush=red
figure style=5 rect=0,40,40,50 clip=0,40,20,50 brush=red
pixel at=1,2 colour=0xFF
pixelrect from=9,9 to=3,3
dib at=0,60 size=5x3 bpp=24
dib at=10,60 size=9x3 bpp=4 compression=rle4
stretch rect=0,80,40,100 size=4x2 bpp=16 compression=bitfields coding=raw label=pic
reuse rect=50,80,60,90 of=pic
text at=0,120 string="Hello, world" widths=10,10,10,10,10,4,4,10,10,10,10,10 opaque=0,118,130,140
end
)");
  // The description has no page line, so its records must land in a single page under the default
  // name.
  ASSERT_EQ(job.pages.size(), 1u);
  EXPECT_EQ(job.pages[0].first, kFirstPageName);
  const Bytes& page = job.pages[0].second;
  // Styles 104, 105, 205, 305, 405 and 505 become sub-kinds 4 and 6 to 10, which draw with the pen
  // and brush of the state record. Styles 4 and 5 become sub-kinds 3 and 5, which name their own.
  // The indices into records below follow this list, so inserting a line in the description shifts
  // them.
  EXPECT_EQ(Types(page), (std::vector<unsigned>{0x0000, 0x0100, 0x0101, 0x0401, 0x0601, 0x0701, 0x0801, 0x0901,
                                                0x0A01, 0x0201, 0x0301, 0x0501, 0x0002, 0x0102, 0x0003, 0x0003,
                                                0x0004, 0x0104, 0x0005, 0x00FF}));
  const auto records = testing::Walk(page);
  // Objects: the pen at 12, red at 26, lines at 42, dots at 58.
  EXPECT_EQ(U32(page, records[2].offset + 2), 12u);
  // The state record holds its pen at 2 and its brush at 6, each as the offset of the object's
  // length word in the object file.
  EXPECT_EQ(U32(page, records[2].offset + 6), 42u);
  EXPECT_EQ(U32(page, records[1].offset + 10), 58u);
  EXPECT_EQ(U32(page, records[11].offset + 10), kNone);  // style 5 without a pen
  EXPECT_EQ(U16(page, records[11].offset + 4), 40u);      // its clip
  // The first word of a rectangle marks it as absent when it is 0x8000, which is -32768 as a
  // signed coordinate.
  EXPECT_EQ(U16(page, records[10].offset + 2), 0x8000u);  // no clip
  // The label is resolved to the offset of the stretch record within the same page, not to its
  // position in the list.
  EXPECT_EQ(U32(page, records[17].offset + 42), records[16].offset);
  // "Hello, world" has 12 characters with its comma and space, so the quoted value was taken whole
  // and not split at either.
  EXPECT_EQ(U32(page, records[18].offset + 67), 12u);  // string length
  EXPECT_EQ(U16(page, records[18].offset + 79), 12u);  // widths
  // The 12-byte header, the pen (4 + 10), two brushes (4 + 12 each), and the pattern brush: its
  // length word and 68 bytes of data, which are 52 bytes ahead of the bits and 16 bytes of bits.
  EXPECT_EQ(job.objects.size(), 12u + 14 + 16 + 16 + 4 + 68);
}

// A page is closed with an end record when the next page line or the end of the text is reached,
// unless its own line says end=no. The option belongs to one page: the first one here still gets
// its end record.
TEST(Description, PagesGetTheirEndRecordUnlessAskedNotTo) {
  const DescribedJob job = ReadDescription("page file=a.drawcmd\npixel at=0,0\npage file=b.drawcmd end=no\npixel at=1,1\n");
  ASSERT_EQ(job.pages.size(), 2u);
  EXPECT_EQ(job.pages[0].first, "a.drawcmd");
  EXPECT_EQ(Types(job.pages[0].second), (std::vector<unsigned>{0x0002, 0x00FF}));
  EXPECT_EQ(Types(job.pages[1].second), (std::vector<unsigned>{0x0002}));
  // An empty description is one page with the end record alone.
  EXPECT_EQ(Types(ReadDescription("# nothing\n").pages.at(0).second), (std::vector<unsigned>{0x00FF}));
}

// The offsets are counted by hand. The raw word takes bytes 12 and 13 after the header, so the
// patblt starts at 14 and its brush stands ten bytes further on. 0x1234 is written as given
// although the job has no object there, which lets a description name a missing object on purpose.
TEST(Description, RawBytesAndNumericObjectOffsetsPassUnchanged) {
  const DescribedJob job = ReadDescription("raw hex=0600\npatblt at=0,0 size=1,1 brush=0x1234\n");
  const Bytes& page = job.pages[0].second;
  EXPECT_EQ(U16(page, 12), 6u);
  EXPECT_EQ(U32(page, 14 + 10), 0x1234u);
}

TEST(Description, MalformedLinesAreRefusedWithTheirNumber) {
  // Each text has one fault, and line is where it shows: for a repeated name that is the second
  // use. Labels last for one page, so a reuse after a new page line cannot name a stretch on the
  // page before. The 3000x3000 case asks for 9,000,000 pixels, over the limit of 4,194,304.
  struct Case {
    const char* text;
    int line;
    const char* message;
  } cases[] = {
      {"pixel at=0,0\nblob at=1", 2, "unknown record kind \"blob\""},
      {"pixel at=0", 1, "at: expected 2 numbers, found 1"},
      {"pixel at=0,x", 1, "at: \"x\" is not a number"},
      {"pixel at=0,40000", 1, "at: 40000 is outside -32768 to 32767"},
      {"pixel", 1, "pixel needs at="},
      {"pixel at=1,1 colour=1 colour=2", 1, "colour is given twice"},
      {"pixel at=1,1 size=2", 1, "pixel takes no size"},
      {"pixel at=1,1 junk", 1, "\"junk\" is not key=value"},
      {"text at=1,1 string=\"open", 1, "a quoted value is not closed"},
      {"\n\npatblt at=0,0 size=1,1 brush=nothing", 3, "brush: no brush named \"nothing\""},
      {"pen name=a\npen name=a", 2, "pen a exists"},
      {"brush name=b style=dotted", 1, "style: no brush style \"dotted\""},
      {"brush name=b style=pattern bits=AA", 1, "bits: a pattern is 16 bytes"},
      {"brush name=b style=pattern bits=AAA", 1, "bits: an odd number of hex digits"},
      {"figure style=6 rect=0,0,1,1", 1, "style: 6 is no output style"},
      {"figure style=4 rect=none", 1, "rect: a figure needs a real rectangle"},
      {"figure style=104 rect=0,0,1,1 pen=none", 1, "figure takes no pen"},
      {"dib at=0,0 size=3x3 bpp=7", 1, "bpp: 1, 4, 8, 16, 24 or 32"},
      {"dib at=0,0 size=3x3 bpp=8 compression=rle4", 1, "compression: rle4 does not go with 8 bits"},
      {"dib at=0,0 size=3x3 bpp=8 compression=rle8 coding=runs", 1, "coding: RLE bits travel uncoded"},
      {"dib at=0,0 size=3000x3000", 1, "size: more than 4194304 pixels"},
      {"reuse rect=0,0,1,1 of=pic", 1, "of: no stretch labelled \"pic\" on this page"},
      {"stretch rect=0,0,1,1 size=1x1 label=p\npage file=x\nreuse rect=0,0,1,1 of=p", 3, "no stretch labelled"},
      {"page file=../escape", 1, "is not a plain file name"},
      {"page file=.hidden", 1, "is not a plain file name"},
      {"page file=objects.drawobj", 1, "the draw-object file is called"},
      {"page file=a\npage file=a", 2, "page a was written already"},
      {"end sub=256", 1, "sub: 256 is outside 0 to 255"},
      {"raw hex=zz", 1, "hex: \"0xzz\" is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      ReadDescription(c.text);
      // Reached only if nothing was thrown. The failure is not fatal, so the remaining cases still
      // run.
      ADD_FAILURE() << "accepted";
    } catch (const DescriptionError& e) {
      EXPECT_EQ(e.line(), c.line);
      // Looks for a part of the message, so the wording around it may change without breaking the
      // case.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      // A search backwards from position 0 can match only at the start, so this checks that the
      // text begins with "line N: ".
      EXPECT_EQ(std::string(e.what()).rfind("line " + std::to_string(c.line) + ": ", 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace drawfix
