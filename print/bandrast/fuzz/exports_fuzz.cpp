// Drives the band rasteriser's exports with arbitrary records on small bands
// of every device kind (direct, tagged, resampling): scan-line data, font
// images, strings, raster operations, brushes (realized and raw), pixels,
// escapes and bitmaps with arbitrary headers, tables, rows and geometry. Band
// and tag buffers are exactly their size, so any write outside them is caught
// by the address sanitizer.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bandrast.h"

using namespace bandrast;

namespace {

// The edges are drawn independently, so left may exceed right and top may exceed bottom: empty and
// inverted rectangles reach the exports as clips, band rectangles and opaque boxes. Separate
// statements fix the order in which the input is read.
RECT PickRect(FuzzedDataProvider& in, int range) {
  RECT r;
  r.left = in.ConsumeIntegralInRange(-range, range);
  r.top = in.ConsumeIntegralInRange(-range, range);
  r.right = in.ConsumeIntegralInRange(-range, range);
  r.bottom = in.ConsumeIntegralInRange(-range, range);
  return r;
}

// A bitmap whose rows and buffer hold every pixel its header promises.
struct FuzzBitmap {
  // allowLarge only lowers the smallest side from 8 to 0; the largest sides stay 40 and 20. With
  // it set, bitmaps of zero width or height are made too.
  FuzzBitmap(FuzzedDataProvider& in, bool allowLarge) {
    const BYTE formats[] = {1, 8, 24};
    const BYTE bitsPixel = formats[in.ConsumeIntegralInRange(0, 2)];
    const int width = in.ConsumeIntegralInRange(allowLarge ? 0 : 8, 40);
    const int height = in.ConsumeIntegralInRange(allowLarge ? 0 : 8, 20);
    // An 8-bit bitmap also gets three bytes per pixel, because a colour device reads any source
    // that is not monochrome as three bytes per pixel. A width of 10 needs 30 bytes at 8 or 24
    // bits and 2 bytes at 1 bit.
    const int needed = bitsPixel == 1 ? (width + 7) / 8 : width * 3;
    const int rowBytes = needed + in.ConsumeIntegralInRange(0, 5);
    // ConsumeBytes returns fewer bytes when the input runs short, so the resize below fills the
    // missing rows with zeros. Its extra byte keeps the vector non-empty, and bmBits non-null,
    // when a side is 0.
    bits = in.ConsumeBytes<std::uint8_t>(static_cast<std::size_t>(rowBytes) * height);
    bits.resize(static_cast<std::size_t>(rowBytes) * height + 1);
    // Filled in after the resize, which may move the storage. The record points into bits, so it
    // is valid only as long as this object lives.
    bitmap = {0, static_cast<SHORT>(width), static_cast<SHORT>(height), static_cast<WORD>(rowBytes), 1, bitsPixel,
              bits.data()};
  }
  std::vector<std::uint8_t> bits;
  BITMAP bitmap;
};

}  // namespace

// One input builds one device and then runs a sequence of calls on it. The band, the brush, the
// pen and the text spacing in mode carry over from step to step, so a later call meets whatever
// state the earlier ones left.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // 0: direct device, 1: tagged device, 2: resampling device.
  const int kind = in.ConsumeIntegralInRange(0, 2);
  WORD depth = in.ConsumeBool() ? 24 : 8;
  // A direct device keeps depth 8 or 24, a tagged one is always 24, and a resampling one uses 0 in
  // place of 8.
  if (kind == 1) depth = 24;
  if (kind == 2 && depth == 8) depth = 0;
  const LONG width = in.ConsumeIntegralInRange(0, 48);
  const LONG height = in.ConsumeIntegralInRange(0, 12);
  const WORD dpi = in.ConsumeIntegralInRange<WORD>(1, 4000);
  // The resampling device walks source units: ratios up to 24 keep a call short.
  const WORD targetDpi = kind == 2 ? in.ConsumeIntegralInRange<WORD>(60, 1440) : dpi;
  const WORD sourceDpi = kind == 2 ? in.ConsumeIntegralInRange<WORD>(60, 1440) : dpi;
  const BrsVerticalResolution vertical{in.ConsumeIntegralInRange<WORD>(60, 1440),
                                       in.ConsumeIntegralInRange<WORD>(60, 1440)};
  // Rows are padded to four bytes, and depth 0 takes three bytes per pixel like 24. A width of 5
  // gives 16 bytes at depth 24 or 0, and 8 bytes at depth 8.
  const LONG stride = (width * (depth == 8 ? 1 : 3) + 3) & ~3;
  std::vector<std::uint8_t> band(static_cast<std::size_t>(stride) * height);
  // One tag byte per pixel, with rows padded to four bytes on their own: a width of 5 takes 8 tag
  // bytes while its 24-bit colour row takes 16.
  std::vector<std::uint8_t> tags(kind == 1 ? static_cast<std::size_t>((width + 3) & ~3) * height : 0);
  BrsSurfaceDesc desc{static_cast<WORD>(kind == 2 ? BRS_TYPE_SCALED : BRS_TYPE_DIRECT), depth, sourceDpi, width,
                      height, targetDpi};
  RECT zero{0, 0, 0, 0};
  BrsHandle* handle = BRSEnable(&desc, &zero, band.empty() ? nullptr : band.data(),
                                kind == 1 ? (tags.empty() ? band.data() : tags.data()) : nullptr,
                                kind == 2 && in.ConsumeBool() ? &vertical : nullptr);
  // Without a handle there is nothing to draw on and nothing to disable.
  if (!handle) return 0;

  BrsPhysBrush brush{};
  BrsPhysPen pen{};
  DRAWMODE mode{};
  std::memset(&mode, 0, sizeof mode);

  // At most 24 steps, fewer when the input is used up. A step that starts with too few bytes still
  // completes, since the provider then returns the low end of each range.
  for (int step = 0; step < 24 && in.remaining_bytes() > 0; ++step) {
    mode.Rop2 = in.ConsumeIntegral<SHORT>();
    mode.bkMode = in.ConsumeIntegralInRange<SHORT>(0, 3);
    mode.bkColor = in.ConsumeIntegral<DWORD>();
    mode.TextColor = in.ConsumeIntegral<DWORD>();
    const RECT clip = PickRect(in, 80);
    // Scan-line output, blits and bitmaps own two of the twelve numbers each, so they are picked
    // twice as often as the other calls.
    switch (in.ConsumeIntegralInRange(0, 11)) {
      case 0: {
        RECT rect = PickRect(in, 60);
        BRSControl(handle, BRS_SETBANDRECT, &rect, nullptr);
        LONG origin[2] = {in.ConsumeIntegral<LONG>(), in.ConsumeIntegral<LONG>()};
        // Half of the origins are brought into -63 to 63, near the band; the others keep the full
        // 32-bit range and exercise coordinate sums far outside it.
        if (in.ConsumeBool()) origin[0] %= 64, origin[1] %= 64;
        BRSControl(handle, BRS_SETORIGIN, origin, nullptr);
        // Any command number, the ones above included, with neither input nor output.
        BRSControl(handle, in.ConsumeIntegral<INT>(), nullptr, nullptr);
        break;
      }
      case 1: {  // realize a logical brush or pen
        // The pattern lives only to the end of this case while brush is used by later steps, so a
        // realized brush that still pointed into it would be reported by the address sanitizer.
        FuzzBitmap pattern(in, true);
        // The hatch runs from -1 to 6, one past each end of the six standard styles.
        LOGBRUSH logical{in.ConsumeIntegralInRange<WORD>(0, 4), in.ConsumeIntegral<DWORD>(),
                         in.ConsumeIntegralInRange<SHORT>(-1, 6), in.ConsumeIntegral<DWORD>()};
        // For a pattern brush lbColor carries the address of a bitmap, so the random number must
        // be replaced by a real one; other styles keep it as a colour.
        if (logical.lbStyle == BS_PATTERN) logical.lbColor = reinterpret_cast<ULONG_PTR>(&pattern.bitmap);
        BRSRealizeObject(handle, OBJ_BRUSH, &logical, &brush, nullptr);
        LOGPEN logicalPen{in.ConsumeIntegral<WORD>(), 1, 1, in.ConsumeIntegral<DWORD>()};
        BRSRealizeObject(handle, OBJ_PEN, &logicalPen, &pen, nullptr);
        BRSRealizeObject(handle, in.ConsumeIntegral<INT>(), &logicalPen, nullptr, nullptr);
        break;
      }
      case 2: {  // a physical brush straight from the input
        std::vector<std::uint8_t> raw = in.ConsumeBytes<std::uint8_t>(sizeof brush);
        // Pads short input with zeros so that the copy below can read a whole record. Any field of
        // the brush may then hold any value when later steps draw with it.
        raw.resize(sizeof brush);
        std::memcpy(&brush, raw.data(), sizeof brush);
        break;
      }
      case 3:
      case 4: {  // scan-line output with arbitrary point data
        const INT styles[] = {4, 104, 5, 105, 205, 305, 405, 505, 80, 81, 6};
        const INT style = styles[in.ConsumeIntegralInRange<std::size_t>(0, std::size(styles) - 1)];
        // The count is independent of the number of point bytes, so it can promise far more points
        // than exist, even 300 with a null pointer. The size passed last is what tells the export
        // where the data ends.
        const INT count = in.ConsumeIntegralInRange(0, 300);
        std::vector<std::uint8_t> points = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 600));
        const BrsPhysBrush* useBrush = in.ConsumeBool() ? &brush : nullptr;
        BRSOutput(handle, style, count, points.empty() ? nullptr : points.data(), in.ConsumeBool() ? &pen : nullptr,
                  useBrush, in.ConsumeBool() ? &mode : nullptr, &clip, points.size());
        break;
      }
      case 5:
      case 6: {  // a blit under any raster operation
        FuzzBitmap source(in, true);
        const DWORD rop = in.ConsumeIntegral<DWORD>();
        // The blit may be wider than the source's 40 pixels, start outside it or have a negative
        // size, and the source may be missing even when the raster operation reads one.
        BRSDevBitBlt(handle, in.ConsumeIntegralInRange(-70, 70), in.ConsumeIntegralInRange(-70, 70),
                     in.ConsumeBool() ? &source.bitmap : nullptr, in.ConsumeIntegralInRange(-50, 50),
                     in.ConsumeIntegralInRange(-50, 50), in.ConsumeIntegralInRange(-5, 90),
                     in.ConsumeIntegralInRange(-5, 30), rop, in.ConsumeBool() ? &brush : nullptr, &mode, &clip);
        break;
      }
      case 7: {  // text from an arbitrary font image
        std::vector<std::uint8_t> font = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 1200));
        const INT count = in.ConsumeIntegralInRange(-40, 40);
        // A negative count still sizes the buffers by its magnitude: -40 gives 81 string bytes and
        // 41 widths.
        const std::size_t chars = static_cast<std::size_t>(count < 0 ? -count : count);
        std::vector<std::uint8_t> string = in.ConsumeBytes<std::uint8_t>(2 * chars);
        string.resize(2 * chars + 1);
        std::vector<SHORT> widths(chars + 1);
        for (auto& w : widths) w = in.ConsumeIntegralInRange<SHORT>(-20, 40);
        const RECT opaque = PickRect(in, 80);
        // The spacing fields are set only here and stay in mode for the steps that follow.
        mode.TBreakExtra = in.ConsumeIntegral<SHORT>();
        mode.BreakCount = in.ConsumeIntegral<SHORT>();
        mode.BreakErr = in.ConsumeIntegral<SHORT>();
        mode.CharExtra = in.ConsumeIntegralInRange<SHORT>(-10, 10);
        BRSDevExtTextOut(handle, in.ConsumeIntegralInRange(-60, 60), in.ConsumeIntegralInRange(-30, 30),
                         in.ConsumeBool() ? &clip : nullptr, string.data(), count,
                         font.empty() ? nullptr : font.data(), in.ConsumeIntegralInRange(0, 0xFFFF), &mode, nullptr,
                         in.ConsumeBool() ? widths.data() : nullptr, in.ConsumeBool() ? &opaque : nullptr,
                         in.ConsumeIntegral<UINT>(), font.size());
        break;
      }
      case 8:
        // The remainders keep this pixel within -99 to 99, often on the band; the BRSPolyPixel
        // call below takes its numbers unreduced.
        BRSPixel(handle, in.ConsumeIntegral<INT>() % 100, in.ConsumeIntegral<INT>() % 100, in.ConsumeIntegral<DWORD>(),
                 in.ConsumeBool() ? &mode : nullptr, &clip);
        BRSPolyPixel(handle, in.ConsumeIntegral<INT>(), in.ConsumeIntegral<INT>(), in.ConsumeIntegral<INT>(),
                     in.ConsumeIntegral<INT>(), in.ConsumeIntegral<DWORD>(), in.ConsumeBool() ? &mode : nullptr, &clip);
        break;
      case 9:
        BRSColorInfo(handle, in.ConsumeIntegral<DWORD>(), nullptr);
        BRSControl(handle, BRS_CLEARBAND, nullptr, nullptr);
        break;
      case 10:
      case 11: {  // a bitmap: header (often a well-formed start), table or masks, rows
        std::vector<std::uint8_t> info;
        if (in.ConsumeBool()) {
          const std::int32_t header[] = {40, in.ConsumeIntegralInRange(-70, 70), in.ConsumeIntegralInRange(-40, 40)};
          const WORD counts[] = {1, 4, 8, 16, 24, 32, 0, 2};
          const WORD planesAndCount[] = {static_cast<WORD>(in.ConsumeIntegralInRange(0, 9) == 0 ? 2 : 1),
                                         counts[in.ConsumeIntegralInRange(0, 7)]};
          const std::uint32_t compression = in.ConsumeIntegralInRange(0, 4);
          // Fields not written below stay zero. The copies go to the standard header offsets:
          // size, width and height at 0, planes and bit count at 12, compression at 16, colours
          // used at 32.
          info.resize(40);
          std::memcpy(info.data(), header, sizeof header);
          std::memcpy(info.data() + 12, planesAndCount, sizeof planesAndCount);
          std::memcpy(info.data() + 16, &compression, sizeof compression);
          const std::uint32_t used = in.ConsumeIntegralInRange(0, 300);
          std::memcpy(info.data() + 32, &used, sizeof used);
          // At most 1100 bytes, or 275 four-byte entries, while the header may claim 300 colours,
          // so the table can end early.
          std::vector<std::uint8_t> table = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 1100));
          info.insert(info.end(), table.begin(), table.end());
        } else {
          info = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 300));
        }
        std::vector<std::uint8_t> bits = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 4000));
        // A non-null header holds at least its four-byte size field; info.size() tells how much
        // follows.
        const auto* header = info.size() >= 4 ? reinterpret_cast<const BITMAPINFO*>(info.data()) : nullptr;
        const DWORD rops[] = {SRCCOPY, 0x01000000, SRCAND, PATPAINT, 0x00CC0000, in.ConsumeIntegral<DWORD>()};
        const DWORD rop = rops[in.ConsumeIntegralInRange<std::size_t>(0, std::size(rops) - 1)];
        if (in.ConsumeBool()) {
          BRSStretchDIBits(handle, in.ConsumeIntegralInRange(0, 3), in.ConsumeIntegralInRange(-70, 70),
                           in.ConsumeIntegralInRange(-40, 40), in.ConsumeIntegralInRange(-150, 150),
                           in.ConsumeIntegralInRange(-60, 60), in.ConsumeIntegralInRange(-80, 80),
                           in.ConsumeIntegralInRange(-50, 50), in.ConsumeIntegralInRange(-90, 90),
                           in.ConsumeIntegralInRange(-50, 50), bits.empty() ? nullptr : bits.data(), header, nullptr,
                           rop, in.ConsumeBool() ? &brush : nullptr, in.ConsumeBool() ? &mode : nullptr, &clip,
                           info.size(), bits.size());
        } else {
          BRSDevSetDIBitsToDevice(handle, in.ConsumeIntegralInRange(-70, 70), in.ConsumeIntegralInRange(-40, 40),
                                  in.ConsumeIntegralInRange(-5, 50), in.ConsumeIntegralInRange(-5, 60), &clip, &mode,
                                  bits.empty() ? nullptr : bits.data(), header, nullptr, info.size(), bits.size());
        }
        break;
      }
    }
  }
  // Runs while the band and tag buffers still exist, as they are declared before the handle and
  // destroyed after this call.
  BRSDisable(handle);
  return 0;
}
