/*
 * Builds ready-made recorded print jobs: pages of bitmaps, figures, rules and text that exercise
 * the draw-command records. Each job function fills two streams side by side, one of pens and
 * brushes and one of draw commands that name those objects by the number their creation returned.
 * Small helpers turn rectangles, bitmaps and strings into records, and the job functions place
 * them at fixed dot positions. A stretched picture can be drawn again by passing the value its
 * first Add returned to AddReuse. A job ends with End on the command writer, and both streams are
 * then moved into the result. Sample picks a job by name.
 */
#include "drawfix/samples.h"

#include <algorithm>

#include "drawfix/dib_images.h"
#include "drawfix/draw_object_writer.h"
#include "drawfix/recorded_font.h"
#include "drawfix/point_data.h"

namespace drawfix {
namespace {

// Narrows without a check, so coordinates must fit in 16 signed bits; the tallest page here
// reaches 8419.
Rect16 Box(int left, int top, int right, int bottom) {
  return {static_cast<std::int16_t>(left), static_cast<std::int16_t>(top), static_cast<std::int16_t>(right),
          static_cast<std::int16_t>(bottom)};
}

// The record names its own pen and brush, so it does not depend on the state set before it.
Figure OwnFigure(std::uint8_t sub_kind, Rect16 clip, std::uint32_t pen, std::uint32_t brush, const Points& points) {
  Figure f;
  f.sub_kind = sub_kind;
  f.clip = clip;
  f.pen = pen;
  f.brush = brush;
  f.count = points.count;
  f.points = points.data;
  return f;
}

// Carries no pen or brush, unlike OwnFigure: a job must add a SetState record first.
StateFigure CurrentFigure(std::uint8_t sub_kind, Rect16 bounds, const Points& points) {
  return StateFigure{sub_kind, bounds, points.count, points.data};
}

// `rows` goes only into the scan count. The row count of a run-coded image comes from the size of
// the bits, so the two can be made to disagree, as the broken page does with 90 against 75.
// `row_bytes` must not be zero when `run_coded` is set.
DibToDevice DibRecord(const DibFixture& dib, Rect16 bounds, std::int16_t x, std::int16_t y, std::uint16_t rows,
                      bool run_coded, std::uint32_t row_bytes) {
  DibToDevice r;
  r.clip = bounds;
  r.x = x;
  r.y = y;
  r.scan_count = rows;
  r.info = dib.info;
  r.image = run_coded ? RunImage(dib.bits, row_bytes, static_cast<std::uint32_t>(dib.bits.size() / row_bytes))
                      : RawImage(dib.bits);
  return r;
}

// The destination position and size come from `dst`, which is also the clip. Callers that need a
// mirrored, empty or shifted stretch change the fields afterwards. With `run_coded` unset,
// `row_bytes` is not used and may be zero.
StretchDib StretchRecord(const DibFixture& dib, Rect16 dst, int src_width, int src_height, bool run_coded,
                         std::uint32_t row_bytes) {
  StretchDib r;
  r.clip = dst;
  r.dst_x = dst.left;
  r.dst_y = dst.top;
  r.dst_width = static_cast<std::int16_t>(dst.right - dst.left);
  r.dst_height = static_cast<std::int16_t>(dst.bottom - dst.top);
  r.src_width = static_cast<std::int16_t>(src_width);
  r.src_height = static_cast<std::int16_t>(src_height);
  r.info = dib.info;
  // Returning here also keeps the zero row size out of the division below.
  if (row_bytes == 0 && run_coded)
    return r;  // a 4/1 record carries no image
  if (run_coded)
    r.image = RunImage(dib.bits, row_bytes, static_cast<std::uint32_t>(dib.bits.size() / row_bytes));
  else
    r.image = RawImage(dib.bits);
  return r;
}

// A one-bit bitmap of squares of `cell` pixels, black and white in turn.
BitmapBlit MonoBlit(std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height, int cell = 4) {
  BitmapBlit b;
  b.x = x;
  b.y = y;
  b.cx = width;
  b.cy = height;
  // Rows are padded to whole 16-bit words: a width of 40 gives 55 / 16 = 3 words, 6 bytes, and a
  // width of 820 gives 104 bytes.
  const std::uint16_t row_bytes = static_cast<std::uint16_t>((width + 15) / 16 * 2);
  b.bitmap = {0, width, height, row_bytes, 1, 1};
  // Starts with all bits clear, so the loop sets just the squares whose row and column numbers add
  // up to an even number. The top left square is a set one.
  b.rows.assign(static_cast<std::size_t>(row_bytes) * height, 0);
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c)
      if ((r / cell + c / cell) % 2 == 0) b.rows[static_cast<std::size_t>(r) * row_bytes + c / 8] |= 0x80 >> (c % 8);
  return b;
}

// Eight by eight pixels in rows of two bytes, one bit a pixel. The fields stand in the same order
// as in MonoBlit.
BitmapHeader PatternHeader() { return {0, 8, 8, 2, 1, 1}; }
// Sixteen bytes for eight rows: the second byte of each pair only pads the row to a 16-bit word
// and lies outside the eight pixels.
const Bytes kPatternBits = {0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0, 0xFF, 0, 0x00, 0, 0xFF, 0, 0x00, 0};

// The demo and photo pages are laid out on the printable area of an A4 sheet
// at 360 dpi (about 2880 x 3968 dots): a ruled frame 40 dots inside it, the
// content 160 dots inside it.
constexpr int kFrameLeft = 40, kFrameTop = 40, kFrameRight = 2840, kFrameBottom = 3920, kFrameRule = 6;
constexpr int kContentLeft = 160, kContentRight = 2720;

// A line of black text in the recorded font at `scale`, clipped to its own cells.
Text Label(int x, int y, std::string string, unsigned scale) {
  const GlyphCell cell = RecordedFontCell(scale);
  // Capped at the largest 16-bit value, since Box would otherwise turn a right edge beyond it into
  // a negative number and leave the clip empty.
  const int right = std::min(32767, x + cell.width * static_cast<int>(string.size()));
  return TextLine(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), std::move(string),
                  Box(x, y, right, y + cell.height), scale);
}

void AddLabel(DrawCommandWriter& w, int x, int y, std::string string, unsigned scale) {
  w.Add(Label(x, y, std::move(string), scale));
}

// Takes exclusive right and bottom edges and stores inclusive ones, as the record holds the last
// dot drawn. The heading's rule from 160, 380 to 2720, 384 is stored as 160..2719 by 380..383,
// four dots high.
void AddRule(DrawCommandWriter& w, int left, int top, int right, int bottom, std::uint32_t colour = 0) {
  w.Add(PixelRect{static_cast<std::int16_t>(left), static_cast<std::int16_t>(top), static_cast<std::int16_t>(right - 1),
                  static_cast<std::int16_t>(bottom - 1), 13, colour});
}

// The four bars overlap in the corners, which is harmless as they share one colour. They lie
// inside the frame edges: the left bar covers columns 40 to 45 and the right one 2834 to 2839.
void AddFrame(DrawCommandWriter& w) {
  AddRule(w, kFrameLeft, kFrameTop, kFrameRight, kFrameTop + kFrameRule);
  AddRule(w, kFrameLeft, kFrameBottom - kFrameRule, kFrameRight, kFrameBottom);
  AddRule(w, kFrameLeft, kFrameTop, kFrameLeft + kFrameRule, kFrameBottom);
  AddRule(w, kFrameRight - kFrameRule, kFrameTop, kFrameRight, kFrameBottom);
}

// The title line, a line under it and a rule.
void AddHeading(DrawCommandWriter& w, std::string title, std::string subtitle) {
  AddLabel(w, kContentLeft, 160, std::move(title), 8);
  AddLabel(w, kContentLeft, 290, std::move(subtitle), 4);
  AddRule(w, kContentLeft, 380, kContentRight, 384);
}

// Stays above the inner edge of the bottom frame bar at 3914, so page content must end before
// 3700.
void AddFooter(DrawCommandWriter& w) {
  AddRule(w, kContentLeft, 3700, kContentRight, 3702);
  AddLabel(w, kContentLeft, 3730, "Recorded by drawfix for an A4 sheet at 360 dpi", 4);
}

}  // namespace

// The font image is built anew on each call and stored in the record itself, so a page of many
// lines carries as many copies. RecordedFont also fills in `font_base`, which must match the image
// it came with.
Text TextLine(std::int16_t x, std::int16_t y, std::string string, Rect16 clip, unsigned scale) {
  Text t;
  t.clip = clip;
  t.x = x;
  t.y = y;
  t.string = std::move(string);
  t.font = RecordedFont(scale, &t.font_base);
  return t;
}

// Puts one small example of each record kind on a page, with the kind noted beside the call as
// major/minor number. The order matters in two places: the state record comes before the figures
// that draw with it, and a stretched picture comes before the record that reuses it.
RecordedJob EveryKindJob() {
  DrawObjectWriter objects;
  // Objects are created first because the records below store the numbers returned here.
  const std::uint32_t pen = objects.Pen(0, 1, 1, 0x000000);
  const std::uint32_t red = objects.SolidBrush(0x0000FF);
  const std::uint32_t hatched = objects.HatchedBrush(4, 0xFF0000, 0xFFFFFF);
  const std::uint32_t pattern = objects.PatternBrush(PatternHeader(), kPatternBits);

  DrawCommandWriter w;
  w.Add(MonoBlit(10, 10, 40, 20));                   // 0/0
  w.Add(PatternBlit{60, 10, 40, 20, pattern});       // 0/1
  // Sets the pen and brush for the figures without objects of their own, up to ResetState.
  w.Add(SetState{pen, hatched, 13, 2, 0xFFFFFF, 0});  // 1/1
  w.Add(CurrentFigure(4, Box(110, 10, 150, 11), RectangleFigure(104, 110, 10, 150, 11)));
  const std::uint8_t state_kinds[] = {6, 7, 8, 9, 10};
  const int styles[] = {105, 205, 305, 405, 505};
  // The same 40 x 20 rectangle in five point styles, one for each sub-kind. Left edges run 10, 60,
  // 110, 160, 210, so a style that is decoded wrongly stands out beside its neighbours.
  for (int i = 0; i < 5; ++i) {
    const int left = 10 + 50 * i;
    w.Add(CurrentFigure(state_kinds[i], Box(left, 40, left + 40, 60),
                        RectangleFigure(styles[i], static_cast<std::int16_t>(left), 40,
                                        static_cast<std::int16_t>(left + 40), 60)));
  }
  w.ResetState();                                                                      // 1/2
  w.Add(OwnFigure(3, kNoRect, pen, red, RectangleFigure(4, 10, 70, 100, 71)));          // 1/3, no clip
  // Passes kNone for the pen, so the figure has a brush alone.
  w.Add(OwnFigure(5, Box(110, 70, 200, 90), kNone, red, RectangleFigure(5, 110, 70, 200, 90)));  // 1/5
  w.Add(Pixel{5, 5, 13, 0x00FF00});                   // 2/0
  w.Add(PixelRect{240, 80, 210, 70, 13, 0xFF00FF});  // 2/1 with x1 > x2
  // 3 records at every depth: uncoded, RLE and pixel-run coded rows with R mod 3 of 0, 1 and 2.
  struct DibCase {
    int bits;
    DWORD compression;
    std::int32_t width, height;
    bool run_coded;
  };
  const DibCase dibs[] = {{1, BI_RGB, 33, 4, false},       {4, BI_RGB, 7, 3, true},   {4, BI_RLE4, 9, 3, false},
                          {8, BI_RGB, 6, 3, true},         {8, BI_RLE8, 10, 4, false}, {16, BI_RGB, 5, 2, false},
                          {16, BI_BITFIELDS, 5, 3, true},  {24, BI_RGB, 5, 3, true},   {24, BI_RGB, 4, -3, true},
                          {32, BI_RGB, 3, 2, true},        {32, BI_BITFIELDS, 4, -2, false}};
  int x = 10;
  for (const DibCase& c : dibs) {
    // The running x is also the pattern's last argument, so each case passes a different value.
    const DibFixture dib = PatternDib(c.width, c.height, c.bits, c.compression, static_cast<unsigned>(x));
    // A negative DIB height marks rows stored top-down, so -3 still means three rows to draw and
    // to count.
    const std::int32_t rows = c.height < 0 ? -c.height : c.height;
    w.Add(DibRecord(dib, Box(x, 100, x + c.width, 100 + rows), static_cast<std::int16_t>(x), 100,
                    static_cast<std::uint16_t>(rows), c.run_coded, DibRowBytes(c.width, c.bits)));
    // Leaves a gap of four dots; adding a case pushes the ones after it to the right.
    x += c.width + 4;
  }
  // 4/0 twice (a 24-bit run-coded one and a 16-bit bit-field one) and 4/1 naming each.
  const DibFixture photo = PhotoDib(20, 10);
  const std::uint32_t photo_at =
      w.Add(StretchRecord(photo, Box(10, 120, 90, 160), 20, 10, true, DibRowBytes(20, 24)));
  // Uncoded, so the row size passed below is zero and goes unused.
  const DibFixture fields = PatternDib(6, 4, 16, BI_BITFIELDS);
  StretchDib fields_record = StretchRecord(fields, Box(100, 120, 124, 136), 6, 4, false, 0);
  fields_record.brush = red;
  const std::uint32_t fields_at = w.Add(fields_record);
  // Run-coded with row size zero is the form that leaves the image out, since the reuse takes its
  // picture from the record at `photo_at`.
  w.AddReuse(StretchRecord(photo, Box(130, 120, 170, 140), 20, 10, true, 0), photo_at);
  w.AddReuse(StretchRecord(fields, Box(180, 120, 186, 124), 6, 4, false, 0), fields_at);
  // Text with opaque rectangle and widths, and text without either.
  Text opaque = TextLine(10, 170, "Every kind", Box(0, 160, 300, 200));
  opaque.opaque = Box(8, 168, 120, 188);
  opaque.options = 6;
  opaque.bk_mode = 2;
  // One advance for each of the ten characters, with 4 for the space. They add up to 94, so the
  // text runs from 10 to 104 and stays inside the opaque rectangle, which ends at 120. A changed
  // string needs a changed list.
  opaque.widths = {10, 10, 10, 10, 10, 4, 10, 10, 10, 10};
  w.Add(opaque);
  w.Add(TextLine(130, 170, "ABC", Box(0, 160, 300, 200)));
  // End comes after the last record and before Take.
  w.End();
  return {w.Take(), objects.Take()};
}

// Lays out a full page from top to bottom: photographs and text, colours, grey steps, patterns,
// hatches and rules. Positions are literal dots inside the frame, so moving one band means moving
// its captions and what follows it.
RecordedJob DemoJob() {
  DrawObjectWriter objects;
  const std::uint32_t black_pen = objects.Pen(0, 4, 4, 0x000000);
  const std::uint32_t pattern = objects.PatternBrush(PatternHeader(), kPatternBits);

  DrawCommandWriter w;
  AddFrame(w);
  AddHeading(w, "Demo page", "Photographs, text, colours and patterns, drawn from a recorded page");

  // The photographs: one picture stretched ten times, and again (4/1) smaller.
  const DibFixture photo = PhotoDib(160, 120, 7);
  const std::uint32_t photo_at =
      w.Add(StretchRecord(photo, Box(160, 440, 1760, 1640), 160, 120, true, DibRowBytes(160, 24)));
  // 880 x 660 dots for 160 x 120 pixels, a factor of 5.5 both ways, so the proportions hold.
  w.AddReuse(StretchRecord(photo, Box(1840, 440, 2720, 1100), 160, 120, true, 0), photo_at);
  AddLabel(w, 160, 1660, "A photograph of 160 x 120 pixels, stretched ten times", 4);
  AddLabel(w, 1840, 1120, "The same photograph, smaller", 4);

  // Text in the console font, transparent and on an opaque background.
  AddLabel(w, 1840, 1240, "Text in the console font:", 4);
  AddLabel(w, 1840, 1300, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 4);
  AddLabel(w, 1840, 1356, "abcdefghijklmnopqrstuvwxyz", 4);
  AddLabel(w, 1840, 1412, "0123456789 .,;:!?()+-*/=%&", 4);
  Text opaque = Label(1840, 1490, "White on a blue background", 4);
  opaque.opaque = Box(1830, 1480, 2720, 1548);
  opaque.options = 6;  // fill the opaque rectangle and clip to it
  // Label clips to the character cells, which start at 1840, 1490. Without this line the ten-dot
  // margin of the background to the left and above would fall outside the clip.
  opaque.clip = opaque.opaque;
  opaque.bk_mode = 2;
  // Colours hold red in the low byte: this one is red 0x20, green 0x40, blue 0x90.
  opaque.bk_colour = 0x904020;
  opaque.text_colour = 0xFFFFFF;
  w.Add(opaque);

  // Colours: solid brushes, each with its name.
  AddLabel(w, 160, 1760, "Colours", 5);
  const struct {
    std::uint32_t colour;
    const char* name;
  } colours[] = {{0x0000FF, "Red"},      {0x00C000, "Green"},  {0xFF0000, "Blue"}, {0xFFFF00, "Cyan"},
                 {0xFF00FF, "Magenta"}, {0x00FFFF, "Yellow"}, {0x808080, "Grey"}, {0x000000, "Black"}};
  // Swatches are 280 wide at a pitch of 320, so the eighth runs from 2400 to 2680 and stays within
  // the content edge at 2720.
  for (int i = 0; i < 8; ++i) {
    const int left = 160 + 320 * i;
    // The brush is created while the record is being built, which works because the object's
    // number exists before Add is called.
    w.Add(PatternBlit{static_cast<std::int16_t>(left), 1840, 280, 240, objects.SolidBrush(colours[i].colour)});
    AddLabel(w, left, 2100, colours[i].name, 4);
  }
  // Sixteen grey steps, a 24-bit picture of 16 x 1 pixels stretched over the width.
  DibFixture steps;
  steps.info = InfoHeader(16, 1, 24);
  // Three equal bytes make one grey pixel. Sixteen pixels take 48 bytes, already a multiple of
  // four, so the row needs no padding; a different width might. The lightest step is 15 * 16 =
  // 240, short of full white.
  for (int i = 0; i < 16; ++i) steps.bits.insert(steps.bits.end(), 3, static_cast<std::uint8_t>(i * 16));
  // 2560 dots for 16 pixels makes each step 160 dots wide.
  w.Add(StretchRecord(steps, Box(160, 2180, 2720, 2300), 16, 1, true, DibRowBytes(16, 24)));
  AddLabel(w, 160, 2320, "Sixteen grey steps", 4);

  // Patterns: a pattern brush, a bitmap blit, and the six hatches with a pen.
  AddLabel(w, 160, 2420, "Patterns", 5);
  w.Add(PatternBlit{160, 2500, 820, 300, pattern});
  AddLabel(w, 160, 2820, "8 x 8 pattern brush", 4);
  w.Add(MonoBlit(1060, 2500, 820, 300, 20));
  AddLabel(w, 1060, 2820, "One-bit bitmap", 4);
  w.Add(OwnFigure(5, Box(1960, 2500, 2720, 2800), black_pen, objects.SolidBrush(0xE0A060),
                  RectangleFigure(5, 1960, 2500, 2720, 2800)));
  AddLabel(w, 1960, 2820, "Figure with a solid brush", 4);
  const struct {
    std::int16_t hatch;
    std::uint32_t colour;
    const char* name;
  } hatches[] = {{0, 0xC00000, "Horizontal"}, {1, 0x008000, "Vertical"}, {2, 0x2020C0, "Falling"},
                 {3, 0x800080, "Rising"},      {4, 0x808000, "Cross"},    {5, 0x000000, "Diagonal cross"}};
  // Pitch 432 and width 380 put the sixth box at 2320 to 2700, inside the content edge.
  for (int i = 0; i < 6; ++i) {
    const int left = 160 + 432 * i;
    const std::uint32_t brush = objects.HatchedBrush(hatches[i].hatch, hatches[i].colour, 0xFFFFFF);
    w.Add(OwnFigure(5, Box(left, 2920, left + 380, 3220), black_pen, brush,
                    RectangleFigure(5, static_cast<std::int16_t>(left), 2920, static_cast<std::int16_t>(left + 380),
                                    3220)));
    AddLabel(w, left, 3240, hatches[i].name, 4);
  }

  // Rules of 2 to 32 dots.
  const std::uint32_t rule_colours[] = {0x000000, 0xC00000, 0x008000, 0x0000C0, 0x808080};
  // Moves down by each rule's thickness plus 24 dots. After the five rules it stands at 3340 + 62
  // + 120 = 3522, where the caption goes, clear of the footer at 3700.
  int top = 3340;
  for (int i = 0; i < 5; ++i) {
    const int thickness = 2 << i;
    // Right and bottom are inclusive here, hence 2719 and the minus one.
    w.Add(PixelRect{160, static_cast<std::int16_t>(top), 2719, static_cast<std::int16_t>(top + thickness - 1), 13,
                    rule_colours[i]});
    top += thickness + 24;
  }
  AddLabel(w, 160, top, "Rules of 2, 4, 8, 16 and 32 dots", 4);
  AddFooter(w);
  w.End();
  return {w.Take(), objects.Take()};
}

// A heavy page for timing: a full-page photograph, a reuse of it, 120 lines of text and 40 rows of
// fills, figures and rules laid over one another. The picture alone is 2000 x 3000 pixels of three
// bytes, 18,000,000 bytes before coding.
RecordedJob BenchPageJob() {
  constexpr int kWidth = 5953, kHeight = 8419;  // A4 at 720 dpi
  DrawObjectWriter objects;
  const std::uint32_t grey = objects.SolidBrush(0xC0C0C0);
  const std::uint32_t hatch = objects.HatchedBrush(2, 0x000080, 0xFFFFFF);
  const std::uint32_t pen = objects.Pen(0, 1, 1, 0);

  DrawCommandWriter w;
  const DibFixture photo = PhotoDib(2000, 3000, 3);
  const std::uint32_t photo_at =
      w.Add(StretchRecord(photo, Box(0, 0, kWidth, kHeight), 2000, 3000, true, DibRowBytes(2000, 24)));
  w.AddReuse(StretchRecord(photo, Box(4000, 400, 5600, 2800), 2000, 3000, true, 0), photo_at);
  // The lines run from 3000 to 7760 in steps of 40, still on the page of 8419 dots. Each one
  // stores its own font image.
  for (int line = 0; line < 120; ++line) {
    const int y = 3000 + line * 40;
    w.Add(TextLine(400, static_cast<std::int16_t>(y), "The quick brown fox jumps over the lazy dog 0123456789",
                   Box(0, y, kWidth, y + 20)));
  }
  // The last row starts at 8000 and its figure ends at 8150. Hatched fills fall on even rows and
  // grey ones on odd rows.
  for (int i = 0; i < 40; ++i) {
    const int top = 200 + i * 200;
    w.Add(PatternBlit{200, static_cast<std::int16_t>(top), 3000, 100, i % 2 ? grey : hatch});
    w.Add(OwnFigure(5, Box(3400, top, 3900, top + 150), pen, grey,
                    RectangleFigure(5, 3400, static_cast<std::int16_t>(top), 3900, static_cast<std::int16_t>(top + 150))));
    w.Add(PixelRect{100, static_cast<std::int16_t>(top), static_cast<std::int16_t>(kWidth - 100),
                    static_cast<std::int16_t>(top + 3), 13, 0x000000});
  }
  w.End();
  return {w.Take(), objects.Take()};
}

// A photograph recorded 1:1 at (left, top) as `bands` bitmaps of equal rows.
void AddBandedPhoto(DrawCommandWriter& w, const DibFixture& photo, std::int32_t width, std::int32_t height, int left,
                    int top, int bands) {
  const std::uint32_t stride = DibRowBytes(width, 24);
  // `bands` must lie between 1 and `height`, because a step of zero rows would never finish the
  // loop. A height that does not divide evenly leaves a remainder for one more, shorter band: 100
  // rows in 3 bands give 33, 33, 33 and 1.
  const int band_rows = height / bands;
  for (int first = 0; first < height; first += band_rows) {
    const int rows = std::min(band_rows, height - first);
    // Rows are stored bottom-up: the band's rows start `height - first - rows`
    // rows into the picture's bits.
    DibFixture band;
    // Each band gets a header with its own height, so it is a complete bitmap by itself.
    band.info = InfoHeader(width, rows, 24);
    // With 1200 rows in 8 bands of 150, the top band starts at stored row 1050 and the bottom one
    // at 0.
    const auto begin = photo.bits.begin() + static_cast<std::ptrdiff_t>(stride) * (height - first - rows);
    band.bits.assign(begin, begin + static_cast<std::ptrdiff_t>(stride) * rows);
    w.Add(DibRecord(band, Box(left, top + first, left + width, top + first + rows), static_cast<std::int16_t>(left),
                    static_cast<std::int16_t>(top + first), static_cast<std::uint16_t>(rows), true, stride));
  }
}

// `banded` changes only how the first photograph is recorded, as three bitmaps or as one. The
// picture and the rest of the page stay the same, so the two variants can be compared.
RecordedJob PhotoPageJob(bool banded) {
  const PhotoRect whole = kPhotoRects[0], stretched = kPhotoRects[1], thumbnail = kPhotoRects[2],
                  wide = kPhotoRects[3];
  // The picture is made exactly as large as its rectangle, which is what keeps it 1:1 if the
  // rectangle changes.
  const int width = whole.right - whole.left, height = whole.bottom - whole.top;
  constexpr int kSmallWidth = 300, kSmallHeight = 225;
  auto box = [](const PhotoRect& r) { return Box(r.left, r.top, r.right, r.bottom); };
  DrawObjectWriter objects;
  DrawCommandWriter w;
  AddFrame(w);
  AddHeading(w, "Photographs", "Each printed as recorded, or corrected by photo enhancement");
  AddBandedPhoto(w, PhotoDib(width, height, 11), width, height, whole.left, whole.top, banded ? 3 : 1);
  AddLabel(w, whole.left, whole.bottom + 20, "Recorded 1:1, as the camera took it", 4);
  const DibFixture small = PhotoDib(kSmallWidth, kSmallHeight, 5);
  const std::uint32_t small_at =
      w.Add(StretchRecord(small, box(stretched), kSmallWidth, kSmallHeight, true, DibRowBytes(kSmallWidth, 24)));
  AddLabel(w, stretched.left, stretched.bottom + 20, "72 dpi, stretched five times", 4);
  // Both reuses name the same first record, with destinations of their own and no image.
  w.AddReuse(StretchRecord(small, box(thumbnail), kSmallWidth, kSmallHeight, true, 0), small_at);
  AddLabel(w, thumbnail.left, thumbnail.bottom + 20, "The same picture as a thumbnail", 4);
  w.AddReuse(StretchRecord(small, box(wide), kSmallWidth, kSmallHeight, true, 0), small_at);
  AddLabel(w, wide.left, wide.bottom + 20, "And across the page", 4);
  AddFooter(w);
  w.End();
  return {w.Take(), objects.Take()};
}

// Draws one picture in four forms: top-down rows, 16-bit and 32-bit pixels with bit fields, and a
// mirrored stretch. As they share one source, they should look alike apart from the precision of
// 16-bit colour, the size and the mirroring.
RecordedJob PhotoVariantsJob() {
  constexpr int kWidth = 160, kHeight = 120;
  const DibFixture photo = PhotoDib(kWidth, kHeight, 17);
  const std::uint32_t stride24 = DibRowBytes(kWidth, 24);
  // The same picture top-down, and as 16-bit (565) and 32-bit pixels with bit fields.
  DibFixture top_down, deep16, deep32;
  top_down.info = InfoHeader(kWidth, -kHeight, 24);
  // These masks must match the shifts in the loop below: five bits of red, six of green, five of
  // blue.
  deep16.info = InfoHeader(kWidth, kHeight, 16, BI_BITFIELDS, {}, 0, {0xF800, 0x07E0, 0x001F});
  deep32.info = InfoHeader(kWidth, kHeight, 32, BI_BITFIELDS, {}, 0, {0xFF0000, 0x00FF00, 0x0000FF});
  const std::uint32_t stride16 = DibRowBytes(kWidth, 16), stride32 = DibRowBytes(kWidth, 32);
  deep16.bits.assign(static_cast<std::size_t>(stride16) * kHeight, 0);
  deep32.bits.assign(static_cast<std::size_t>(stride32) * kHeight, 0);
  for (int row = 0; row < kHeight; ++row) {
    const std::uint8_t* source = photo.bits.data() + static_cast<std::size_t>(row) * stride24;
    // The source is bottom-up, so row 0 of the top-down copy is stored row 119.
    const std::uint8_t* mirrored_row = photo.bits.data() + static_cast<std::size_t>(kHeight - 1 - row) * stride24;
    top_down.bits.insert(top_down.bits.end(), mirrored_row, mirrored_row + stride24);
    for (int x = 0; x < kWidth; ++x) {
      const std::uint8_t b = source[3 * x], g = source[3 * x + 1], r = source[3 * x + 2];
      // Keeps the high bits of each channel. Red 255, green 128, blue 0 give 0xF800 | 0x0400 =
      // 0xFC00, stored low byte first as 00 FC.
      const std::uint16_t v = static_cast<std::uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
      deep16.bits[static_cast<std::size_t>(row) * stride16 + 2 * x] = static_cast<std::uint8_t>(v);
      deep16.bits[static_cast<std::size_t>(row) * stride16 + 2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
      std::uint8_t* out = &deep32.bits[static_cast<std::size_t>(row) * stride32 + 4 * x];
      // The fourth byte keeps the zero from assign and lies outside the three masks.
      out[0] = b, out[1] = g, out[2] = r;
    }
  }
  DrawObjectWriter objects;
  DrawCommandWriter w;
  w.Add(DibRecord(top_down, Box(40, 40, 40 + kWidth, 40 + kHeight), 40, 40, kHeight, true, stride24));
  w.Add(DibRecord(deep16, Box(240, 40, 240 + kWidth, 40 + kHeight), 240, 40, kHeight, false, stride16));
  w.Add(DibRecord(deep32, Box(440, 40, 440 + kWidth, 40 + kHeight), 440, 40, kHeight, false, stride32));
  // Stretched three times and mirrored left to right: a negative width.
  StretchDib mirrored = StretchRecord(photo, Box(40, 200, 520, 560), kWidth, kHeight, true, stride24);
  // Starting at 520 and going 480 to the left covers the same columns 40 to 520 as the clip.
  // Changing the width alone would draw from 40 leftwards, outside it.
  mirrored.dst_x = 520;
  mirrored.dst_width = -480;
  w.Add(mirrored);
  w.End();
  return {w.Take(), objects.Take()};
}

// A photograph in eight bands of 150 rows, then text and a grey bar. The bands touch without
// overlapping, so together they cover 400 to 1600 down the page, and the text starts clear of them
// at 2000.
RecordedJob PhotoBenchPageJob() {
  DrawObjectWriter objects;
  const std::uint32_t grey = objects.SolidBrush(0xC0C0C0);
  DrawCommandWriter w;
  AddBandedPhoto(w, PhotoDib(1600, 1200, 13), 1600, 1200, 400, 400, 8);
  for (int line = 0; line < 40; ++line) {
    const int y = 2000 + line * 40;
    w.Add(TextLine(400, static_cast<std::int16_t>(y), "The quick brown fox jumps over the lazy dog 0123456789",
                   Box(0, y, 5953, y + 20)));
  }
  w.Add(PatternBlit{400, 3800, 3000, 200, grey});
  w.End();
  return {w.Take(), objects.Take()};
}

// Gives its pen, brushes, rule and picture equal red, green and blue, so a colour in the output of
// those parts points to the conversion rather than to the input.
RecordedJob GreyPageJob() {
  DrawObjectWriter objects;
  const std::uint32_t pen = objects.Pen(0, 1, 1, 0x404040);
  const std::uint32_t light = objects.SolidBrush(0xC0C0C0);
  const std::uint32_t hatch = objects.HatchedBrush(3, 0x606060, 0xE0E0E0);
  DrawCommandWriter w;
  // A picture of grey steps, 24 bits a pixel.
  constexpr int kSide = 16;
  DibFixture steps;
  steps.info = InfoHeader(kSide, kSide, 24);
  const std::uint32_t stride = DibRowBytes(kSide, 24);
  steps.bits.assign(static_cast<std::size_t>(stride) * kSide, 0);
  for (int r = 0; r < kSide; ++r)
    for (int c = 0; c < kSide; ++c) {
      // Spreads 256 pixels over 0 to 255, which at side 16 is simply the pixel's index: row 1,
      // column 2 gives 18. Rows are stored bottom-up, so black is at the bottom left of the drawn
      // picture.
      const auto level = static_cast<std::uint8_t>((r * kSide + c) * 255 / (kSide * kSide - 1));
      std::uint8_t* p = &steps.bits[static_cast<std::size_t>(r) * stride + 3 * c];
      p[0] = p[1] = p[2] = level;
    }
  // 128 dots for 16 pixels, so each level is a square of eight dots.
  w.Add(StretchRecord(steps, Box(20, 20, 148, 148), kSide, kSide, true, stride));
  w.Add(PatternBlit{160, 20, 120, 40, light});
  w.Add(OwnFigure(5, Box(160, 70, 280, 130), pen, hatch, RectangleFigure(5, 160, 70, 280, 130)));
  w.Add(PixelRect{20, 160, 280, 162, 13, 0x808080});
  w.Add(TextLine(20, 170, "Grey page", Box(0, 160, 300, 200)));
  w.End();
  return {w.Take(), objects.Take()};
}

// One sound photograph and ten that are wrong in one way each. The case number is the index into
// kBrokenPhotoPage, whose rectangle says where the case is drawn, so cases and table entries must
// keep the same order. The caption comes last and shows that drawing goes on after the bad
// records.
RecordedJob BrokenPhotoPageJob() {
  constexpr int kWidth = 100, kHeight = 75;
  const std::uint32_t stride = DibRowBytes(kWidth, 24);
  auto box = [](const PhotoRect& r) { return Box(r.left, r.top, r.right, r.bottom); };
  auto rect = [](int i) { return kBrokenPhotoPage[i].rect; };
  // A photograph drawn 1:1 by a stretch into `r`, source (x, y, w, h).
  auto stretch = [&](int i, int src_x, int src_y, int src_w, int src_h) {
    StretchDib s = StretchRecord(PhotoDib(kWidth, kHeight, 30 + static_cast<unsigned>(i)), box(rect(i)), kWidth,
                                 kHeight, true, stride);
    // Replaces only the source rectangle; header and image still describe the whole 100 x 75
    // picture.
    s.src_x = static_cast<std::int16_t>(src_x);
    s.src_y = static_cast<std::int16_t>(src_y);
    s.src_width = static_cast<std::int16_t>(src_w);
    s.src_height = static_cast<std::int16_t>(src_h);
    return s;
  };
  DrawObjectWriter objects;
  DrawCommandWriter w;
  const PhotoRect sound = rect(0);
  const DibFixture photo = PhotoDib(sound.right - sound.left, sound.bottom - sound.top, 11);
  w.Add(DibRecord(photo, box(sound), static_cast<std::int16_t>(sound.left), static_cast<std::int16_t>(sound.top),
                  static_cast<std::uint16_t>(sound.bottom - sound.top), true, DibRowBytes(sound.right - sound.left, 24)));
  // The source is 130 columns wide, 30 more than the bitmap has.
  w.Add(stretch(1, 0, 0, kWidth + 30, kHeight));
  // The source starts ten columns to the left of the bitmap.
  w.Add(stretch(2, -10, 0, kWidth, kHeight));
  // A negative source width read from the right edge, a mirrored source.
  w.Add(stretch(3, kWidth, 0, -kWidth, kHeight));
  // A source with no rows, which a scale worked out by division must not run into.
  w.Add(stretch(4, 0, 0, kWidth, 0));
  StretchDib flat = stretch(5, 0, 0, kWidth, kHeight);
  // The same for the destination: a width of zero with a sound source.
  flat.dst_width = 0;
  w.Add(flat);
  // The header gives 75 rows, the pixel runs only 60.
  StretchDib short_rows = stretch(6, 0, 0, kWidth, kHeight);
  const DibFixture short_photo = PhotoDib(kWidth, kHeight, 36);
  // The bits and the count both stand for 60 rows, so the image agrees with itself and differs
  // only from the header.
  short_rows.image = RunImage(Bytes(short_photo.bits.begin(), short_photo.bits.begin() + stride * 60), stride, 60);
  w.Add(short_rows);
  StretchDib no_pixels = stretch(7, 0, 0, kWidth, kHeight);
  // The header stays and still promises pixels.
  no_pixels.image = DibImage{};
  w.Add(no_pixels);
  StretchDib compressed = stretch(8, 0, 0, kWidth, kHeight);
  // The header names an 8-bit compression for a 24-bit picture, while the image keeps its pixel
  // runs.
  compressed.info = InfoHeader(kWidth, kHeight, 24, BI_RLE8);
  w.Add(compressed);
  // 90 scan lines drawn from a bitmap of 75 rows.
  const PhotoRect past = rect(9);
  // The scan count of 90 is passed by hand; the coded image still gets 75 rows from the size of
  // its bits.
  DibToDevice scans = DibRecord(PhotoDib(kWidth, kHeight, 39), box(past), static_cast<std::int16_t>(past.left),
                                static_cast<std::int16_t>(past.top), 90, true, stride);
  w.Add(scans);
  // Placed at the rectangle's right edge, clipped to the rectangle: nothing shows.
  const PhotoRect beside = rect(10);
  w.Add(DibRecord(PhotoDib(kWidth, kHeight, 40), box(beside), static_cast<std::int16_t>(beside.right),
                  static_cast<std::int16_t>(beside.top), kHeight, true, stride));
  w.Add(TextLine(40, 300, "Broken photographs", Box(0, 280, 960, 340)));
  w.End();
  return {w.Take(), objects.Take()};
}

// Must list the same names that Sample compares against; nothing ties the two together.
std::vector<std::string_view> SampleNames() {
  return {"every-kind", "demo", "bench-page", "photo", "photo-whole", "photo-broken"};
}

// Builds the job on each call and returns an empty optional for an unknown name. "photo" and
// "photo-whole" share one function and differ in its flag.
std::optional<RecordedJob> Sample(std::string_view name) {
  if (name == "every-kind") return EveryKindJob();
  if (name == "demo") return DemoJob();
  if (name == "bench-page") return BenchPageJob();
  if (name == "photo") return PhotoPageJob(true);
  if (name == "photo-whole") return PhotoPageJob(false);
  if (name == "photo-broken") return BrokenPhotoPageJob();
  return std::nullopt;
}

}  // namespace drawfix
