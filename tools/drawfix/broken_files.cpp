/*
 * Builds small draw-command pages and draw-object files in memory, each carrying one chosen fault
 * and the offset of the record that has it. A callback appends the bad record to a fresh writer
 * and returns its offset, after which the finished bytes are taken. The damage is done by setting
 * wrong fields or coded streams before the record is added, by patching or truncating it
 * afterwards, or by writing raw bytes. Helpers supply ordinary stretch, DIB and blit records as
 * starting points, so a case needs to spell out little more than its fault.
 */
#include "drawfix/broken_files.h"

#include "drawfix/dib_images.h"
#include "drawfix/draw_object_writer.h"
#include "drawfix/samples.h"

namespace drawfix {
namespace {

// A page holding one record, built by `add`, then the end record unless the
// record must be the last bytes of the file.
template <typename Add>
BrokenPage Page(std::string_view name, std::string_view fault, Add add, bool end = true) {
  DrawCommandWriter w;
  const std::uint32_t at = add(w);
  // After a truncated record, the bytes of an end record would stand where the missing ones
  // belong, and the file would no longer stop at the cut.
  if (end) w.End();
  // The name and fault are kept as views, which stay valid because the callers pass string
  // literals.
  return {name, fault, w.Take(), at};
}

// Source and destination get the same size, so nothing is scaled. At 24 bits a 4 pixel row takes 4
// * 3 = 12 bytes, the row length that the hand-made run streams below rely on.
StretchDib Stretch24(int width, int height) {
  const DibFixture dib = PatternDib(width, height, 24);
  StretchDib s;
  s.clip = {0, 0, static_cast<std::int16_t>(width), static_cast<std::int16_t>(height)};
  s.dst_width = s.src_width = static_cast<std::int16_t>(width);
  s.dst_height = s.src_height = static_cast<std::int16_t>(height);
  s.info = dib.info;
  s.image = RunImage(dib.bits, DibRowBytes(width, 24), static_cast<std::uint32_t>(height));
  return s;
}

// The header comes from the fixture but the image is passed separately, so a case can pair a
// header with bits that do not fit it.
DibToDevice Dib(const DibFixture& dib, DibImage image) {
  DibToDevice d;
  d.clip = {0, 0, 8, 8};
  d.scan_count = 1;
  d.info = dib.info;
  d.image = std::move(image);
  return d;
}

BitmapBlit Blit(std::int16_t width, std::int16_t height, std::uint16_t width_bytes, std::uint8_t bits_pixel) {
  BitmapBlit b;
  b.cx = width;
  b.cy = height;
  b.bitmap = {0, width, height, width_bytes, 1, bits_pixel};
  // A negative height counts as no rows; multiplied as an unsigned size it would ask for an
  // enormous buffer.
  b.rows.assign(static_cast<std::size_t>(width_bytes) * (height > 0 ? height : 0), 0x5A);
  return b;
}

}  // namespace

std::vector<BrokenPage> BrokenPages() {
  std::vector<BrokenPage> pages;
  // Sizes.
  pages.push_back(Page("negative-width-count", "a text record with k = -3 character widths", [](DrawCommandWriter& w) {
    Text t = TextLine(0, 0, "AB", {0, 0, 100, 20});
    // Only the count is overwritten, after the line of text has been built.
    t.width_count = -3;
    return w.Add(t);
  }));
  pages.push_back(Page("record-past-end", "a 4/0 record whose image length runs past the end of the file",
                       [](DrawCommandWriter& w) {
                         const std::uint32_t at = w.Add(Stretch24(4, 2));
                         // Patching after the add leaves the real image in place, 2 rows of 12
                         // bytes, while the length field claims 65536.
                         w.Patch32(at + 46, 0x10000);
                         return at;
                       },
                       false));
  pages.push_back(Page("size-wraps", "a 3 record whose two lengths add up past 4 GiB", [](DrawCommandWriter& w) {
    const std::uint32_t at = w.Add(Dib(PatternDib(2, 2, 24), RawImage(PatternDib(2, 2, 24).bits)));
    // In 32 bits 0xFFFFFFF0 + 0x20 wraps to 0x10, so a reader that adds the lengths without
    // widening them sees a total of just 16 bytes.
    w.Patch32(at + 26, 0xFFFFFFF0);
    w.Patch32(at + 30, 0x20);
    return at;
  }));
  pages.push_back(Page("header-cut", "a 4/0 record cut inside its fixed header", [](DrawCommandWriter& w) {
    const std::uint32_t at = w.Add(Stretch24(4, 2));
    w.Truncate(at + 30);
    return at;
  }, false));
  pages.push_back(Page("class-six", "a record of class 6", [](DrawCommandWriter& w) {
    const std::uint8_t record[] = {6, 0, 0, 0};
    return w.Raw(record);
  }));
  pages.push_back(Page("end-first", "a page whose first record is the end record", [](DrawCommandWriter& w) {
    // The end record is itself the case here, so Page must not add a second one.
    return w.End();
  }, false));
  // Run streams.
  pages.push_back(Page("copy-in-first-row", "a bitmap blit whose first row copies from above", [](DrawCommandWriter& w) {
    BitmapBlit b = Blit(16, 1, 2, 1);
    b.payload_override = RunStream(2, 1).CopyAbove(2).Take();
    return w.Add(b);
  }));
  pages.push_back(Page("runs-short", "pixel runs adding up to less than their row", [](DrawCommandWriter& w) {
    StretchDib s = Stretch24(4, 2);
    const std::uint8_t unit[] = {1, 2, 3};
    s.image.coded_override = RunStream(12, 2).Repeat(3, unit).Repeat(4, unit).Take();  // row 0 has 3 of 4 units
    return w.Add(s);
  }));
  pages.push_back(Page("runs-long", "a byte run crossing the end of its row", [](DrawCommandWriter& w) {
    BitmapBlit b = Blit(16, 2, 2, 1);
    const std::uint8_t value[] = {0xFF};
    // A row is 2 bytes, so the run of 3 spills one byte into the second row and the run of 1 fills
    // the rest. The total, 3 + 1 = 2 * 2, is right; just the row boundary is broken.
    b.payload_override = RunStream(2, 2).Repeat(3, value).Repeat(1, value).Take();
    return w.Add(b);
  }));
  pages.push_back(Page("stream-cut", "a pixel-run stream that ends before its last row", [](DrawCommandWriter& w) {
    StretchDib s = Stretch24(4, 3);
    const std::uint8_t unit[] = {1, 2, 3};
    // Four units of 3 bytes fill one row of 12, while the stream is declared with three rows.
    s.image.coded_override = RunStream(12, 3).Repeat(4, unit).Take();
    return w.Add(s);
  }));
  pages.push_back(Page("rows-overflow", "row bytes times rows beyond 4 GiB", [](DrawCommandWriter& w) {
    StretchDib s = Stretch24(4, 2);
    // 0x10000 * 0x10001 is 0x100010000, whose low 32 bits are 0x10000, so a product kept in 32
    // bits would look like a modest size.
    s.image.coded_override = RunStream(0x10000, 0x10001).Take();
    return w.Add(s);
  }));
  // Image parts.
  pages.push_back(Page("image-length-one", "an image part of one byte (Q = 1)", [](DrawCommandWriter& w) {
    // The record is added with an empty image; the single byte is then appended behind it and the
    // length patched to match.
    const std::uint32_t at = w.Add(Dib(PatternDib(2, 2, 24), {}));
    const std::uint8_t one[] = {0};
    w.Raw(one);
    w.Patch32(at + 30, 1);
    return at;
  }));
  pages.push_back(Page("raw-bits-short", "uncoded bits shorter than the DIB's image size", [](DrawCommandWriter& w) {
    DibFixture dib = PatternDib(8, 8, 24);
    // Rows of 24 bytes times 8 make 192, of which 185 remain.
    dib.bits.resize(dib.bits.size() - 7);
    return w.Add(Dib(dib, RawImage(dib.bits)));
  }));
  pages.push_back(Page("info-short", "a BITMAPINFO part shorter than its header and colour table", [](DrawCommandWriter& w) {
    DibFixture dib = PatternDib(8, 2, 8);
    // This leaves the 40-byte header and ten colours of 4 bytes, whereas 8-bit pixels can index
    // 256.
    dib.info.resize(40 + 4 * 10);
    return w.Add(Dib(dib, RawImage(dib.bits)));
  }));
  pages.push_back(Page("coded-rows-short", "a 16-bit run-coded image of fewer rows than the header's height",
                       [](DrawCommandWriter& w) {
                         const DibFixture dib = PatternDib(6, 8, 16);
                         const std::uint32_t row_bytes = DibRowBytes(6, 16);
                         // The stream is consistent in itself, 2 rows of 12 bytes; it is the
                         // header that asks for 8.
                         return w.Add(Dib(dib, RunImage(Bytes(dib.bits.begin(), dib.bits.begin() + row_bytes * 2),
                                                        row_bytes, 2)));
                       }));
  pages.push_back(Page("empty-mask", "a 16-bit bit-field DIB whose green mask is 0", [](DrawCommandWriter& w) {
    const DibFixture dib = PatternDib(4, 2, 16, BI_BITFIELDS, 0, {0xF800, 0, 0x001F});
    return w.Add(Dib(dib, RawImage(dib.bits)));
  }));
  // Blit bitmaps.
  pages.push_back(Page("bitmap-taller-than-rows", "a blit BITMAP of more rows than its payload decodes",
                       [](DrawCommandWriter& w) {
                         BitmapBlit b = Blit(16, 2, 2, 1);
                         b.payload_override = EncodeByteRuns(b.rows, 2, 2);
                         // The height is raised after the payload was encoded, so the payload
                         // still holds 2 rows.
                         b.bitmap.height = 40;
                         return w.Add(b);
                       }));
  pages.push_back(Page("bitmap-row-too-narrow", "a 24-bit blit BITMAP 10 pixels wide with rows of 4 bytes",
                       [](DrawCommandWriter& w) {
                         // Ten pixels of 3 bytes need 30 bytes a row.
                         BitmapBlit b = Blit(10, 2, 4, 24);
                         return w.Add(b);
                       }));
  // 4/1 records.
  pages.push_back(Page("reuse-names-pixel", "a 4/1 record naming a pixel record", [](DrawCommandWriter& w) {
    const std::uint32_t pixel = w.Add(Pixel{});
    return w.AddReuse(Stretch24(4, 2), pixel);
  }));
  pages.push_back(Page("reuse-names-middle", "a 4/1 record naming an offset inside a 4/0 record",
                       [](DrawCommandWriter& w) {
                         const std::uint32_t at = w.Add(Stretch24(4, 2));
                         return w.AddReuse(Stretch24(4, 2), at + 10);
                       }));
  pages.push_back(Page("reuse-names-itself", "a 4/1 record naming its own offset", [](DrawCommandWriter& w) {
    w.Add(Stretch24(4, 2));
    // Offset() is read before the reuse record is appended, so it gives that record's own start.
    // The stretch before it means that the page does hold a record that could have been named.
    return w.AddReuse(Stretch24(4, 2), w.Offset());
  }));
  pages.push_back(Page("reuse-names-nothing", "a 4/1 record naming an offset past the last record",
                       [](DrawCommandWriter& w) {
                         w.Add(Stretch24(4, 2));
                         return w.AddReuse(Stretch24(4, 2), 0x7FFFFFF0);
                       }));
  // Stretch geometry.
  pages.push_back(Page("stretch-zero-size", "a 4/0 record with zero destination and source sizes",
                       [](DrawCommandWriter& w) {
                         StretchDib s = Stretch24(4, 2);
                         s.dst_width = s.dst_height = s.src_width = s.src_height = 0;
                         return w.Add(s);
                       }));
  return pages;
}

std::vector<BrokenObjects> BrokenObjectFiles() {
  std::vector<BrokenObjects> files;
  // Does for draw objects what Page does for records, except that no end record is involved.
  auto file = [&](std::string_view name, std::string_view fault, auto add) {
    DrawObjectWriter w;
    const std::uint32_t at = add(w);
    files.push_back({name, fault, w.Take(), at});
  };
  file("pen-short", "a pen of 6 bytes", [](DrawObjectWriter& w) { return w.Object(Bytes(6, 0)); });
  file("brush-short", "a brush of 8 bytes", [](DrawObjectWriter& w) { return w.Object(Bytes(8, 0)); });
  file("pattern-header-cut", "a pattern brush that ends inside its BITMAP header", [](DrawObjectWriter& w) {
    Bytes data(30, 0);
    // 3 is BS_PATTERN, so the data is taken for a pattern brush although it stops after 30 bytes.
    data[0] = 3;
    return w.Object(data);
  });
  // The header asks for 2 * 8 = 16 bytes of bits and 10 are given.
  file("pattern-bits-short", "a pattern brush with fewer bits than width bytes times height",
       [](DrawObjectWriter& w) { return w.PatternBrush({0, 8, 8, 2, 1, 1}, Bytes(10, 0xAA)); });
  file("length-past-end", "a length claiming more bytes than the file holds",
       [](DrawObjectWriter& w) { return w.LengthOnly(0x7FFFFFF0); });
  file("length-cut", "a record of which only two length bytes exist", [](DrawObjectWriter& w) {
    const std::uint32_t at = w.LengthOnly(12);
    w.Truncate(at + 2);
    return at;
  });
  return files;
}

}  // namespace drawfix
