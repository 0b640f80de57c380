#include "drawfix/samples.h"

#include <algorithm>

#include "drawfix/dib_images.h"
#include "drawfix/draw_object_writer.h"
#include "drawfix/font_builder.h"
#include "drawfix/point_data.h"

namespace drawfix {
namespace {

constexpr std::uint16_t kFontHeaderOffset = 6;

Rect16 Box(int left, int top, int right, int bottom) {
  return {static_cast<std::int16_t>(left), static_cast<std::int16_t>(top), static_cast<std::int16_t>(right),
          static_cast<std::int16_t>(bottom)};
}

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

StateFigure CurrentFigure(std::uint8_t sub_kind, Rect16 bounds, const Points& points) {
  return StateFigure{sub_kind, bounds, points.count, points.data};
}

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
  if (row_bytes == 0 && run_coded)
    return r;  // a 4/1 record carries no image
  if (run_coded)
    r.image = RunImage(dib.bits, row_bytes, static_cast<std::uint32_t>(dib.bits.size() / row_bytes));
  else
    r.image = RawImage(dib.bits);
  return r;
}

BitmapBlit MonoBlit(std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height) {
  BitmapBlit b;
  b.x = x;
  b.y = y;
  b.cx = width;
  b.cy = height;
  const std::uint16_t row_bytes = static_cast<std::uint16_t>((width + 15) / 16 * 2);
  b.bitmap = {0, width, height, row_bytes, 1, 1};
  b.rows.assign(static_cast<std::size_t>(row_bytes) * height, 0);
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c)
      if ((r / 4 + c / 4) % 2 == 0) b.rows[static_cast<std::size_t>(r) * row_bytes + c / 8] |= 0x80 >> (c % 8);
  return b;
}

BitmapHeader PatternHeader() { return {0, 8, 8, 2, 1, 1}; }
const Bytes kPatternBits = {0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0, 0xFF, 0, 0x00, 0, 0xFF, 0, 0x00, 0};

}  // namespace

Bytes SampleFont(std::uint16_t* base) {
  FontSpec spec;
  spec.pixWidth = 10;
  spec.pixHeight = 16;
  spec.first = ' ';
  spec.last = 'z';
  spec.breakChar = 0;
  spec.headerOffset = kFontHeaderOffset;
  // Each glyph is a frame with a diagonal whose slope depends on the
  // character, so neighbouring glyphs differ.
  spec.ink = [](unsigned entry, unsigned col, unsigned row) {
    if (entry == 0) return false;
    const bool frame = col == 1 || col == 8 || row == 2 || row == 13;
    const bool stroke = (col + row * (entry % 5 + 1)) % 9 == 0 && row > 2 && row < 13;
    return col > 0 && col < 9 && row > 1 && row < 14 && (frame || stroke);
  };
  const Bytes image = spec.Build();
  if (base) *base = kFontHeaderOffset;
  return Bytes(image.begin() + kFontHeaderOffset, image.end());
}

Text TextLine(std::int16_t x, std::int16_t y, std::string string, Rect16 clip) {
  Text t;
  t.clip = clip;
  t.x = x;
  t.y = y;
  t.string = std::move(string);
  t.font = SampleFont(&t.font_base);
  return t;
}

RecordedJob EveryKindJob() {
  DrawObjectWriter objects;
  const std::uint32_t pen = objects.Pen(0, 1, 1, 0x000000);
  const std::uint32_t red = objects.SolidBrush(0x0000FF);
  const std::uint32_t hatched = objects.HatchedBrush(4, 0xFF0000, 0xFFFFFF);
  const std::uint32_t pattern = objects.PatternBrush(PatternHeader(), kPatternBits);

  DrawCommandWriter w;
  w.Add(MonoBlit(10, 10, 40, 20));                   // 0/0
  w.Add(PatternBlit{60, 10, 40, 20, pattern});       // 0/1
  w.Add(SetState{pen, hatched, 13, 2, 0xFFFFFF, 0});  // 1/1
  w.Add(CurrentFigure(4, Box(110, 10, 150, 11), RectangleFigure(104, 110, 10, 150, 11)));
  const std::uint8_t state_kinds[] = {6, 7, 8, 9, 10};
  const int styles[] = {105, 205, 305, 405, 505};
  for (int i = 0; i < 5; ++i) {
    const int left = 10 + 50 * i;
    w.Add(CurrentFigure(state_kinds[i], Box(left, 40, left + 40, 60),
                        RectangleFigure(styles[i], static_cast<std::int16_t>(left), 40,
                                        static_cast<std::int16_t>(left + 40), 60)));
  }
  w.ResetState();                                                                      // 1/2
  w.Add(OwnFigure(3, kNoRect, pen, red, RectangleFigure(4, 10, 70, 100, 71)));          // 1/3, no clip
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
    const DibFixture dib = PatternDib(c.width, c.height, c.bits, c.compression, static_cast<unsigned>(x));
    const std::int32_t rows = c.height < 0 ? -c.height : c.height;
    w.Add(DibRecord(dib, Box(x, 100, x + c.width, 100 + rows), static_cast<std::int16_t>(x), 100,
                    static_cast<std::uint16_t>(rows), c.run_coded, DibRowBytes(c.width, c.bits)));
    x += c.width + 4;
  }
  // 4/0 twice (a 24-bit run-coded one and a 16-bit bit-field one) and 4/1 naming each.
  const DibFixture photo = PhotoDib(20, 10);
  const std::uint32_t photo_at =
      w.Add(StretchRecord(photo, Box(10, 120, 90, 160), 20, 10, true, DibRowBytes(20, 24)));
  const DibFixture fields = PatternDib(6, 4, 16, BI_BITFIELDS);
  StretchDib fields_record = StretchRecord(fields, Box(100, 120, 124, 136), 6, 4, false, 0);
  fields_record.brush = red;
  const std::uint32_t fields_at = w.Add(fields_record);
  w.AddReuse(StretchRecord(photo, Box(130, 120, 170, 140), 20, 10, true, 0), photo_at);
  w.AddReuse(StretchRecord(fields, Box(180, 120, 186, 124), 6, 4, false, 0), fields_at);
  // Text with opaque rectangle and widths, and text without either.
  Text opaque = TextLine(10, 170, "Every kind", Box(0, 160, 300, 200));
  opaque.opaque = Box(8, 168, 120, 188);
  opaque.options = 6;
  opaque.bk_mode = 2;
  opaque.widths = {10, 10, 10, 10, 10, 4, 10, 10, 10, 10};
  w.Add(opaque);
  w.Add(TextLine(130, 170, "ABC", Box(0, 160, 300, 200)));
  w.End();
  return {w.Take(), objects.Take()};
}

RecordedJob DemoJob() {
  DrawObjectWriter objects;
  const std::uint32_t black_pen = objects.Pen(0, 2, 2, 0x000000);
  const std::uint32_t sky = objects.SolidBrush(0xE0A060);
  const std::uint32_t hatch = objects.HatchedBrush(5, 0x2020C0, 0xFFFFFF);
  const std::uint32_t pattern = objects.PatternBrush(PatternHeader(), kPatternBits);

  DrawCommandWriter w;
  const DibFixture photo = PhotoDib(160, 120, 7);
  const std::uint32_t photo_at =
      w.Add(StretchRecord(photo, Box(40, 40, 520, 400), 160, 120, true, DibRowBytes(160, 24)));
  w.AddReuse(StretchRecord(photo, Box(560, 40, 720, 160), 160, 120, true, 0), photo_at);
  w.Add(TextLine(40, 420, "Demo page", Box(0, 400, 800, 600)));
  w.Add(TextLine(40, 440, "Photo, text and fills", Box(0, 400, 800, 600)));
  w.Add(PatternBlit{560, 200, 160, 60, sky});
  w.Add(PatternBlit{560, 280, 160, 60, pattern});
  w.Add(OwnFigure(5, Box(560, 360, 720, 400), black_pen, hatch, RectangleFigure(5, 560, 360, 720, 400)));
  w.Add(PixelRect{40, 470, 720, 471, 13, 0x000000});
  w.End();
  return {w.Take(), objects.Take()};
}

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
  for (int line = 0; line < 120; ++line) {
    const int y = 3000 + line * 40;
    w.Add(TextLine(400, static_cast<std::int16_t>(y), "The quick brown fox jumps over the lazy dog 0123456789",
                   Box(0, y, kWidth, y + 20)));
  }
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
  const int band_rows = height / bands;
  for (int first = 0; first < height; first += band_rows) {
    const int rows = std::min(band_rows, height - first);
    // Rows are stored bottom-up: the band's rows start `height - first - rows`
    // rows into the picture's bits.
    DibFixture band;
    band.info = InfoHeader(width, rows, 24);
    const auto begin = photo.bits.begin() + static_cast<std::ptrdiff_t>(stride) * (height - first - rows);
    band.bits.assign(begin, begin + static_cast<std::ptrdiff_t>(stride) * rows);
    w.Add(DibRecord(band, Box(left, top + first, left + width, top + first + rows), static_cast<std::int16_t>(left),
                    static_cast<std::int16_t>(top + first), static_cast<std::uint16_t>(rows), true, stride));
  }
}

RecordedJob PhotoPageJob(bool banded) {
  constexpr int kWidth = 240, kHeight = 180;
  const PhotoRect whole = kPhotoRects[0], stretched = kPhotoRects[1];
  DrawObjectWriter objects;
  const std::uint32_t sky = objects.SolidBrush(0xE0A060);

  DrawCommandWriter w;
  AddBandedPhoto(w, PhotoDib(kWidth, kHeight, 11), kWidth, kHeight, whole.left, whole.top, banded ? 3 : 1);
  const DibFixture small = PhotoDib(100, 75, 5);
  const std::uint32_t small_at = w.Add(StretchRecord(
      small, Box(stretched.left, stretched.top, stretched.right, stretched.bottom), 100, 75, true, DibRowBytes(100, 24)));
  const PhotoRect thumbnail = kPhotoRects[2];
  w.AddReuse(StretchRecord(small, Box(thumbnail.left, thumbnail.top, thumbnail.right, thumbnail.bottom), 100, 75, true, 0),
             small_at);
  w.Add(TextLine(40, 520, "Photo page", Box(0, 500, 960, 560)));
  w.Add(PatternBlit{40, 580, 400, 40, sky});
  w.End();
  return {w.Take(), objects.Take()};
}

RecordedJob PhotoVariantsJob() {
  constexpr int kWidth = 160, kHeight = 120;
  const DibFixture photo = PhotoDib(kWidth, kHeight, 17);
  const std::uint32_t stride24 = DibRowBytes(kWidth, 24);
  // The same picture top-down, and as 16-bit (565) and 32-bit pixels with bit fields.
  DibFixture top_down, deep16, deep32;
  top_down.info = InfoHeader(kWidth, -kHeight, 24);
  deep16.info = InfoHeader(kWidth, kHeight, 16, BI_BITFIELDS, {}, 0, {0xF800, 0x07E0, 0x001F});
  deep32.info = InfoHeader(kWidth, kHeight, 32, BI_BITFIELDS, {}, 0, {0xFF0000, 0x00FF00, 0x0000FF});
  const std::uint32_t stride16 = DibRowBytes(kWidth, 16), stride32 = DibRowBytes(kWidth, 32);
  deep16.bits.assign(static_cast<std::size_t>(stride16) * kHeight, 0);
  deep32.bits.assign(static_cast<std::size_t>(stride32) * kHeight, 0);
  for (int row = 0; row < kHeight; ++row) {
    const std::uint8_t* source = photo.bits.data() + static_cast<std::size_t>(row) * stride24;
    const std::uint8_t* mirrored_row = photo.bits.data() + static_cast<std::size_t>(kHeight - 1 - row) * stride24;
    top_down.bits.insert(top_down.bits.end(), mirrored_row, mirrored_row + stride24);
    for (int x = 0; x < kWidth; ++x) {
      const std::uint8_t b = source[3 * x], g = source[3 * x + 1], r = source[3 * x + 2];
      const std::uint16_t v = static_cast<std::uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
      deep16.bits[static_cast<std::size_t>(row) * stride16 + 2 * x] = static_cast<std::uint8_t>(v);
      deep16.bits[static_cast<std::size_t>(row) * stride16 + 2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
      std::uint8_t* out = &deep32.bits[static_cast<std::size_t>(row) * stride32 + 4 * x];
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
  mirrored.dst_x = 520;
  mirrored.dst_width = -480;
  w.Add(mirrored);
  w.End();
  return {w.Take(), objects.Take()};
}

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
      const auto level = static_cast<std::uint8_t>((r * kSide + c) * 255 / (kSide * kSide - 1));
      std::uint8_t* p = &steps.bits[static_cast<std::size_t>(r) * stride + 3 * c];
      p[0] = p[1] = p[2] = level;
    }
  w.Add(StretchRecord(steps, Box(20, 20, 148, 148), kSide, kSide, true, stride));
  w.Add(PatternBlit{160, 20, 120, 40, light});
  w.Add(OwnFigure(5, Box(160, 70, 280, 130), pen, hatch, RectangleFigure(5, 160, 70, 280, 130)));
  w.Add(PixelRect{20, 160, 280, 162, 13, 0x808080});
  w.Add(TextLine(20, 170, "Grey page", Box(0, 160, 300, 200)));
  w.End();
  return {w.Take(), objects.Take()};
}

RecordedJob BrokenPhotoPageJob() {
  constexpr int kWidth = 100, kHeight = 75;
  const std::uint32_t stride = DibRowBytes(kWidth, 24);
  auto box = [](const PhotoRect& r) { return Box(r.left, r.top, r.right, r.bottom); };
  auto rect = [](int i) { return kBrokenPhotoPage[i].rect; };
  // A photograph drawn 1:1 by a stretch into `r`, source (x, y, w, h).
  auto stretch = [&](int i, int src_x, int src_y, int src_w, int src_h) {
    StretchDib s = StretchRecord(PhotoDib(kWidth, kHeight, 30 + static_cast<unsigned>(i)), box(rect(i)), kWidth,
                                 kHeight, true, stride);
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
  w.Add(stretch(1, 0, 0, kWidth + 30, kHeight));
  w.Add(stretch(2, -10, 0, kWidth, kHeight));
  w.Add(stretch(3, kWidth, 0, -kWidth, kHeight));
  w.Add(stretch(4, 0, 0, kWidth, 0));
  StretchDib flat = stretch(5, 0, 0, kWidth, kHeight);
  flat.dst_width = 0;
  w.Add(flat);
  // The header gives 75 rows, the pixel runs only 60.
  StretchDib short_rows = stretch(6, 0, 0, kWidth, kHeight);
  const DibFixture short_photo = PhotoDib(kWidth, kHeight, 36);
  short_rows.image = RunImage(Bytes(short_photo.bits.begin(), short_photo.bits.begin() + stride * 60), stride, 60);
  w.Add(short_rows);
  StretchDib no_pixels = stretch(7, 0, 0, kWidth, kHeight);
  no_pixels.image = DibImage{};
  w.Add(no_pixels);
  StretchDib compressed = stretch(8, 0, 0, kWidth, kHeight);
  compressed.info = InfoHeader(kWidth, kHeight, 24, BI_RLE8);
  w.Add(compressed);
  // 90 scan lines drawn from a bitmap of 75 rows.
  const PhotoRect past = rect(9);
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

std::vector<std::string_view> SampleNames() {
  return {"every-kind", "demo", "bench-page", "photo", "photo-whole", "photo-broken"};
}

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
