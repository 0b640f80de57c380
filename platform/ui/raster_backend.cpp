// The raster back end: window surfaces drawn through the band rasteriser.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/modules.h"
#include "platform/resources.h"
#include "platform/ui/internal/band_records.h"
#include "platform/ui/internal/raster_surface.h"
#include "platform/ui/internal/raster_text.h"
#include "platform/ui/raster_dc.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace platform::ui {

namespace band {

// Loads the rasteriser and looks its entries up by ordinal, once for the process. Only a complete
// table is remembered: after a failure `bound` stays false and the next call tries again. The lock
// lets several threads make the first call together.
const Exports* Bind() {
  static std::mutex lock;
  static Exports exports{};
  static bool bound = false;
  std::lock_guard guard(lock);
  if (bound) return &exports;
  // Kept loaded for the process: surfaces may live until it ends.
  HMODULE module = LoadLibraryA("bandrast.DLL");
  if (!module) return nullptr;
  auto entry = [&](WORD ordinal) { return GetProcAddress(module, MAKEINTRESOURCEA(ordinal)); };
  exports.bit_blt = reinterpret_cast<BitBltFn>(reinterpret_cast<void*>(entry(1)));
  exports.disable = reinterpret_cast<DisableFn>(reinterpret_cast<void*>(entry(4)));
  exports.enable = reinterpret_cast<EnableFn>(reinterpret_cast<void*>(entry(5)));
  exports.pixel = reinterpret_cast<PixelFn>(reinterpret_cast<void*>(entry(9)));
  exports.realize = reinterpret_cast<RealizeFn>(reinterpret_cast<void*>(entry(10)));
  exports.text = reinterpret_cast<TextFn>(reinterpret_cast<void*>(entry(14)));
  exports.set_dib = reinterpret_cast<SetDibFn>(reinterpret_cast<void*>(entry(21)));
  exports.stretch_dib = reinterpret_cast<StretchDibFn>(reinterpret_cast<void*>(entry(28)));
  if (!exports.bit_blt || !exports.disable || !exports.enable || !exports.pixel || !exports.realize ||
      !exports.text || !exports.set_dib || !exports.stretch_dib) {
    // The library is released before the error is set, because FreeLibrary may change the last
    // error itself.
    FreeLibrary(module);
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  bound = true;
  return &exports;
}

}  // namespace band

// The pixels of one top-level window (or of a bitmap) and the rasteriser's
// device over them: rows top-down, blue, green, red, 4-byte aligned.
class WindowSurface {
 public:
  // The surface owns its pixels here and starts all white. The initialisers depend on the order of
  // the fields: `stride_` sizes `owned_`, and `data_` points into it, so the fields must stay
  // declared in that order.
  WindowSurface(const band::Exports& exports, int width, int height)
      : exports_(exports), width_(width), height_(height),
        stride_((static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3}),
        owned_(stride_ * static_cast<std::size_t>(height), 0xFF), data_(owned_.data()) {
    enable();
  }
  // Over pixels the caller keeps alive and in place for the surface's life.
  WindowSurface(const band::Exports& exports, int width, int height, BYTE* pixels)
      : exports_(exports), width_(width), height_(height),
        stride_((static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3}), data_(pixels) {
    enable();
  }
  // The device goes first: the destructor's body runs before `owned_` is freed, so the rasteriser
  // never holds a device over released pixels.
  ~WindowSurface() {
    if (device_) exports_.disable(device_);
  }
  // A copy would share the device and point into the other surface's pixels, and both destructors
  // would then disable the same device.
  WindowSurface(const WindowSurface&) = delete;
  WindowSurface& operator=(const WindowSurface&) = delete;

  bool ok() const { return device_ != nullptr; }
  int width() const { return width_; }
  int height() const { return height_; }
  band::Handle* device() const { return device_; }
  const band::Exports& exports() const { return exports_; }
  // Guards the pixels and the device together. It is not recursive, so a method that holds it must
  // not call another that takes it; SurfaceView::Fill, for one, leaves the locking to FillWith.
  std::mutex& lock() { return lock_; }
  BYTE* row(int y) { return data_ + static_cast<std::size_t>(y) * stride_; }
  void CopyTo(RasterPicture& picture) {
    std::lock_guard guard(lock_);
    picture.width = width_;
    picture.height = height_;
    picture.stride = stride_;
    // The whole buffer is copied with its row padding, so the picture's stride equals the
    // surface's and the copy stays valid after later drawing.
    picture.pixels.assign(data_, data_ + stride_ * static_cast<std::size_t>(height_));
  }

 private:
  // The band is the full surface, so the rasteriser's coordinates are surface coordinates with no
  // band offset to add. A null device from here is what ok() reports.
  void enable() {
    band::SurfaceDesc desc{1, 24, 96, width_, height_, 96};
    RECT band{0, 0, width_, height_};
    device_ = exports_.enable(&desc, &band, data_, nullptr, nullptr);
  }

  const band::Exports& exports_;
  int width_, height_;
  std::size_t stride_;
  std::vector<BYTE> owned_;
  BYTE* data_;
  band::Handle* device_ = nullptr;
  std::mutex lock_;
};

namespace {

// Cell patterns of the styled pens: lengths of on and off runs.
const std::vector<int>& pattern_of(UINT style) {
  // Runs alternate between on and off and start with on: a dash is 18 pixels drawn and 6 left out.
  // An empty list means an unbroken line.
  static const std::vector<int> solid{}, dash{18, 6}, dot{3, 3}, dash_dot{9, 6, 3, 6}, dash_dot_dot{9, 3, 3, 3, 3, 3};
  switch (style) {
    case PS_DASH: return dash;
    case PS_DOT: return dot;
    case PS_DASHDOT: return dash_dot;
    case PS_DASHDOTDOT: return dash_dot_dot;
    default: return solid;
  }
}

// Tells whether the pixel at this step of the line falls in an on run. With 9, 6, 3, 6 the period
// is 24; step 40 gives 16, less 9 and 6 leaves 1, which lies in the third run, index 2, so it is
// on.
bool pattern_on(const std::vector<int>& pattern, long long step) {
  if (pattern.empty()) return true;
  int period = 0;
  for (int run : pattern) period += run;
  int at = static_cast<int>(step % period);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (at < pattern[i]) return i % 2 == 0;
    at -= pattern[i];
  }
  return true;
}

// A colour of a bitmap's pixel, as red, green, blue bytes.
void fetch(const BitmapObject& bitmap, long x, long y, BYTE* out) {
  const DibLayout& l = bitmap.layout;
  // Coordinates outside the bitmap read as white, so callers may pass source rectangles that reach
  // past its edges.
  if (x < 0 || y < 0 || x >= l.width || y >= l.height) {
    out[0] = out[1] = out[2] = 0xFF;
    return;
  }
  // A bottom-up bitmap stores its last row first: in one of height 10, y = 0 is stored row 9.
  long row = l.top_down ? y : l.height - 1 - y;
  const BYTE* p = bitmap.bits.data() + static_cast<std::size_t>(row) * l.stride;
  auto from_table = [&](unsigned index) {
    // An index past the end of the colour table also reads as white.
    RGBQUAD q = index < bitmap.colours.size() ? bitmap.colours[index] : RGBQUAD{0xFF, 0xFF, 0xFF, 0};
    out[0] = q.rgbRed;
    out[1] = q.rgbGreen;
    out[2] = q.rgbBlue;
  };
  switch (l.bits_per_pixel) {
    // The leftmost pixel sits in the highest bit: x = 10 is in byte 1, shifted right by 5. With
    // four bits a pixel, even columns take the high half of the byte.
    case 1: from_table((p[x / 8] >> (7 - x % 8)) & 1); break;
    case 4: from_table((p[x / 2] >> (x % 2 ? 0 : 4)) & 0xF); break;
    case 8: from_table(p[x]); break;
    case 16: {
      // Five bits for each colour, red highest, scaled to 0..255: 31 becomes 255 and 16 becomes
      // 131.
      unsigned v = p[2 * x] | (p[2 * x + 1] << 8);
      out[0] = static_cast<BYTE>(((v >> 10) & 31) * 255 / 31);
      out[1] = static_cast<BYTE>(((v >> 5) & 31) * 255 / 31);
      out[2] = static_cast<BYTE>((v & 31) * 255 / 31);
      break;
    }
    case 24: out[0] = p[3 * x + 2]; out[1] = p[3 * x + 1]; out[2] = p[3 * x]; break;
    default: out[0] = p[4 * x + 2]; out[1] = p[4 * x + 1]; out[2] = p[4 * x]; break;
  }
}

// Bits 16 to 23 are the raster operation's truth table, with the pattern choosing between its high
// and low half. Equal halves mean that the pattern has no effect: SRCCOPY has 0xCC and needs no
// brush, PATCOPY has 0xF0 and does.
bool rop_uses_pattern(DWORD rop) {
  unsigned index = (rop >> 16) & 0xFF;
  return ((index >> 4) & 0x0F) != (index & 0x0F);
}

// One device context's view of a window surface: its device pixels sit at
// `offset` on the surface.
class SurfaceView final : public RasterSurface {
 public:
  // Several contexts may have views of one surface with different offsets. The public drawing
  // methods take the surface's lock, move coordinates by the offset, cut the clip to the surface
  // and pass the result to the rasteriser; the private helpers expect the lock to be held already.
  SurfaceView(std::shared_ptr<WindowSurface> surface, POINT offset) : s_(std::move(surface)), offset_(offset) {}

  void Fill(const DcObject& dc, const RECT& device, COLORREF colour) override {
    FillWith(dc, device, LOGBRUSH{BS_SOLID, colour, 0});
  }

  void FillWith(const DcObject& dc, const RECT& device, const LOGBRUSH& logical) override {
    // Brushes of other styles, the null brush among them, draw nothing.
    if (logical.lbStyle != BS_SOLID && logical.lbStyle != BS_HATCHED) return;
    std::lock_guard guard(s_->lock());
    RECT clip = clip_of(dc);
    // Both the rectangle and the clip are in surface coordinates by now, so the rasteriser is
    // handed only the visible part, and an empty one ends the call.
    RECT area = Intersect(shift(device), clip);
    if (IsEmpty(area)) return;
    band::DrawMode mode = mode_of(dc);
    int width = area.right - area.left, height = area.bottom - area.top;
    if (logical.lbStyle == BS_HATCHED && dc.state.background_mode != OPAQUE) {
      // The gaps of a hatch keep what is there: the lines are cleared to
      // black (pattern AND screen, gaps white), then take their colour
      // (pattern OR screen, gaps black).
      constexpr DWORD kPatternAnd = 0x00A000C9, kPatternOr = 0x00FA0089;
      LOGBRUSH clear{BS_HATCHED, RGB(0, 0, 0), logical.lbHatch};
      // The two realisations differ in their gaps on purpose. White gaps leave the screen alone
      // under AND and black gaps leave it alone under OR, so the two passes must run in this order
      // with these backgrounds.
      band::PhysBrush cut = realize(clear, RGB(255, 255, 255));
      band::PhysBrush ink = realize(logical, RGB(0, 0, 0));
      s_->exports().bit_blt(s_->device(), area.left, area.top, nullptr, 0, 0, width, height, kPatternAnd, &cut, &mode,
                            &area);
      s_->exports().bit_blt(s_->device(), area.left, area.top, nullptr, 0, 0, width, height, kPatternOr, &ink, &mode,
                            &area);
      return;
    }
    // Solid brushes, and hatches in opaque mode, need a single copy; the context's background
    // colour fills the gaps of the hatch.
    band::PhysBrush brush = realize(logical, dc.state.background);
    s_->exports().bit_blt(s_->device(), area.left, area.top, nullptr, 0, 0, width, height, PATCOPY, &brush, &mode,
                          &area);
  }

  void Line(const DcObject& dc, POINT from, POINT to, bool skip_last) override {
    const LOGPEN& pen = dc.state.pen->pen;
    if (pen.lopnStyle == PS_NULL) return;
    std::lock_guard guard(s_->lock());
    RECT clip = clip_of(dc);
    band::DrawMode mode = mode_of(dc);
    const auto& pattern = pattern_of(pen.lopnStyle);
    bool opaque = dc.state.background_mode == OPAQUE;
    long long x = from.x + offset_.x, y = from.y + offset_.y;
    long long x1 = to.x + offset_.x, y1 = to.y + offset_.y;
    // Integer line stepping with `dy` kept negative and `error` holding the balance of both axes.
    // From (0, 0) to (4, 2) it starts at 4 - 2 = 2 and visits (0, 0), (1, 1), (2, 1), (3, 2) and
    // (4, 2). The 64-bit values keep distant end points from overflowing the sums.
    long long dx = std::llabs(x1 - x), dy = -std::llabs(y1 - y);
    int sx = x < x1 ? 1 : -1, sy = y < y1 ? 1 : -1;
    long long error = dx + dy;
    // A pen wider than a pixel is solid and covers a square of its width
    // around each point of the line; each pixel is drawn once, so mixing
    // modes such as R2_XORPEN see it once too.
    long width = pen.lopnWidth.x > 1 ? std::min<long>(pen.lopnWidth.x, 1024) : 1;
    std::unordered_set<std::uint64_t> covered;
    // Packs a pixel into one set key, x in the high 32 bits and y in the low.
    auto key = [](long long px, long long py) {
      return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(px)) << 32) | static_cast<std::uint32_t>(py);
    };
    for (long long step = 0;; ++step) {
      bool last = x == x1 && y == y1;
      // The end point is tested before drawing, so a line of a single point with `skip_last` set
      // draws nothing.
      if (last && skip_last) break;
      if (width > 1) {
        // A width of 3 covers y - 1 to y + 1, a width of 4 covers y - 2 to y + 1. Cutting the
        // square to the clip first keeps `covered` down to visible pixels.
        long long top = std::max<long long>(y - width / 2, clip.top), bottom = std::min<long long>(y - width / 2 + width, clip.bottom);
        long long left = std::max<long long>(x - width / 2, clip.left), right = std::min<long long>(x - width / 2 + width, clip.right);
        for (long long py = top; py < bottom; ++py)
          for (long long px = left; px < right; ++px)
            if (covered.insert(key(px, py)).second)
              s_->exports().pixel(s_->device(), static_cast<INT>(px), static_cast<INT>(py), pen.lopnColor, &mode, &clip);
      } else {
        bool on = pattern_on(pattern, step);
        // In the gaps of a styled pen, opaque mode paints the background colour and transparent
        // mode leaves the pixel alone.
        if (on || opaque)
          s_->exports().pixel(s_->device(), static_cast<INT>(x), static_cast<INT>(y),
                              on ? pen.lopnColor : dc.state.background, &mode, &clip);
      }
      if (last) break;
      // Taken once, before either test: both must judge the same error, although the first one
      // changes it. When both pass, the step is diagonal.
      long long twice = 2 * error;
      if (twice >= dy) {
        error += dy;
        x += sx;
      }
      if (twice <= dx) {
        error += dx;
        y += sy;
      }
    }
  }

  void FocusRect(const DcObject& dc, const RECT& device) override {
    std::lock_guard guard(s_->lock());
    RECT r = shift(device);
    if (IsEmpty(r)) return;
    RECT clip = clip_of(dc);
    band::DrawMode mode = mode_of(dc);
    // Inverting ignores the colour passed to `pixel`, and drawing the same rectangle a second time
    // restores what was there.
    mode.rop2 = R2_NOT;
    // Every pixel of the border once, every other one inverted.
    auto dot = [&](LONG x, LONG y) {
      // Parity is counted from the rectangle's own corner, not the surface's or the clip's, so a
      // second call for the same rectangle hits the same pixels even under another clip.
      if (((x - r.left) + (y - r.top)) % 2 == 0) s_->exports().pixel(s_->device(), x, y, 0, &mode, &clip);
    };
    for (LONG x = r.left; x < r.right; ++x) {
      dot(x, r.top);
      // A rectangle one pixel high has a single row for both edges. Drawing it twice would invert
      // it back, hence the test; the one for the right column below does the same for a width of
      // one.
      if (r.bottom - 1 > r.top) dot(x, r.bottom - 1);
    }
    // The corners belong to the horizontal edges already, so the columns start one row lower and
    // stop one row earlier.
    for (LONG y = r.top + 1; y < r.bottom - 1; ++y) {
      dot(r.left, y);
      if (r.right - 1 > r.left) dot(r.right - 1, y);
    }
  }

  void Text(const DcObject& dc, int x, int y, UINT options, const RECT* rect, const char* text, int count) override;

  void Blit(const DcObject& dc, int x, int y, int width, int height, const BitmapObject* source, int source_x,
            int source_y, int source_width, int source_height, DWORD rop) override {
    std::lock_guard guard(s_->lock());
    if (!width || !height) return;
    long dw = std::labs(width), dh = std::labs(height);
    // Negative extents reach to the left or upwards from the given point: x = 10 with width -4
    // covers columns 6 to 9. The sign itself matters only for mirroring further down.
    RECT target{std::min(x, x + width) + offset_.x, std::min(y, y + height) + offset_.y, 0, 0};
    target.right = target.left + dw;
    target.bottom = target.top + dh;
    RECT clip = Intersect(clip_of(dc), target);
    if (IsEmpty(clip)) return;
    band::DrawMode mode = mode_of(dc);
    band::PhysBrush brush{};
    const band::PhysBrush* pattern = nullptr;
    const LOGBRUSH& selected = dc.state.brush->brush;
    // The brush is realised only when the operation depends on it. A selected brush that is
    // neither solid nor hatched leaves `pattern` null.
    if (rop_uses_pattern(rop) && (selected.lbStyle == BS_SOLID || selected.lbStyle == BS_HATCHED)) {
      brush = realize(selected, dc.state.background);
      pattern = &brush;
    }
    if (!source) {
      // Without a source the full target is passed along with the clip, so the rasteriser does the
      // cutting here.
      s_->exports().bit_blt(s_->device(), target.left, target.top, nullptr, 0, 0, dw, dh, rop, pattern, &mode,
                            &clip);
      return;
    }
    // Stretch (and mirror) the source into a picture of the target's size, then
    // blit it one to one; only the rows and columns inside the clip are made.
    long sw = std::labs(source_width), sh = std::labs(source_height);
    if (!sw || !sh) return;
    long sx0 = std::min(source_x, source_x + source_width), sy0 = std::min(source_y, source_y + source_height);
    // Mirroring depends on the signs differing. When the target and the source both run backwards,
    // the two reversals cancel out.
    bool mirror_x = (width < 0) != (source_width < 0), mirror_y = (height < 0) != (source_height < 0);
    long left = clip.left - target.left, top = clip.top - target.top;
    long cw = clip.right - clip.left, ch = clip.bottom - clip.top;
    // Rows of this temporary picture are padded to an even length, not to four bytes as on a
    // surface: 3 pixels take 10 bytes here and 12 there.
    std::size_t stride = (static_cast<std::size_t>(cw) * 3 + 1) & ~std::size_t{1};
    std::vector<BYTE> picture(stride * static_cast<std::size_t>(ch));
    for (long row = 0; row < ch; ++row) {
      long ty = top + row;
      long fy = mirror_y ? dh - 1 - ty : ty;
      // Each target row takes the source row at the same proportion, rounded down: with 4 target
      // rows over 2 source rows, row 3 reads 3 * 2 / 4 = 1. The 64-bit product avoids overflow.
      // Positions count from the whole target's edge, not the clip's, so a partial repaint picks
      // the same source pixels as a full one.
      long syp = sy0 + static_cast<long>(static_cast<long long>(fy) * sh / dh);
      BYTE* out = picture.data() + static_cast<std::size_t>(row) * stride;
      for (long column = 0; column < cw; ++column) {
        long tx = left + column;
        long fx = mirror_x ? dw - 1 - tx : tx;
        long sxp = sx0 + static_cast<long>(static_cast<long long>(fx) * sw / dw);
        fetch(*source, sxp, syp, out + 3 * column);
      }
    }
    band::Bitmap bitmap{0, static_cast<SHORT>(cw), static_cast<SHORT>(ch), static_cast<WORD>(stride), 1, 24,
                        picture.data()};
    // The picture is complete before this call writes anything, so a source that is also the
    // bitmap being drawn on is read in its earlier state.
    s_->exports().bit_blt(s_->device(), clip.left, clip.top, &bitmap, 0, 0, cw, ch, rop, pattern, &mode, &clip);
  }

  void StretchDib(const DcObject& dc, int x, int y, int width, int height, int source_x, int source_y,
                  int source_width, int source_height, const void* bits, const BITMAPINFO* info,
                  std::size_t info_size, std::size_t bits_size, DWORD rop) override {
    std::lock_guard guard(s_->lock());
    RECT clip = clip_of(dc);
    band::DrawMode mode = mode_of(dc);
    // Only the brush's colour is taken, as a solid brush, whatever style is selected.
    band::PhysBrush brush = realize(dc.state.brush->brush.lbColor);
    // Signs and scaling are left to the rasteriser, so the extents go through unchanged and only
    // the clip bounds the result. Both sizes travel with the pointers to say how much memory lies
    // behind them.
    s_->exports().stretch_dib(s_->device(), 0, x + offset_.x, y + offset_.y, width, height, source_x, source_y,
                              source_width, source_height, bits, info, nullptr, rop, &brush, &mode, &clip, info_size,
                              bits_size);
  }

  void SetDib(const DcObject& dc, int x, int y, int width, int height, int source_x, int source_y, UINT start_scan,
              UINT lines, const void* bits, const BITMAPINFO* info, std::size_t info_size,
              const DibLayout& layout) override {
    std::lock_guard guard(s_->lock());
    RECT target{x + offset_.x, y + offset_.y, x + offset_.x + width, y + offset_.y + height};
    // The call below places the entire bitmap, so this clip is what confines the drawing to the
    // requested rectangle.
    RECT clip = Intersect(clip_of(dc), target);
    if (IsEmpty(clip)) return;
    band::DrawMode mode = mode_of(dc);
    // The whole bitmap sits so that its (source_x, source_y) lands on (x, y).
    LONG top = target.top - source_y;
    // With the target's left edge at 20 and source_x = 5 the bitmap starts at 15, and its column 5
    // lands on 20.
    s_->exports().set_dib(s_->device(), target.left - source_x, top, static_cast<INT>(start_scan),
                          static_cast<INT>(lines), &clip, &mode, bits, info, nullptr, info_size, layout.image_size);
  }

  // Coordinates are the context's own and move by the offset first. There is no context to take a
  // clip from, so only the surface's edges limit what can be read.
  COLORREF Pixel(int x, int y) const override {
    std::lock_guard guard(s_->lock());
    x += offset_.x;
    y += offset_.y;
    if (x < 0 || y < 0 || x >= s_->width() || y >= s_->height()) return CLR_INVALID;
    const BYTE* p = s_->row(y) + 3 * x;
    return RGB(p[2], p[1], p[0]);
  }

 private:
  RECT shift(const RECT& r) const {
    return RECT{r.left + offset_.x, r.top + offset_.y, r.right + offset_.x, r.bottom + offset_.y};
  }
  // The clip of nearly all drawing here starts from this rectangle. It is also what keeps the
  // loops over single pixels inside the buffer, however large the context's clip is.
  RECT clip_of(const DcObject& dc) const {
    return Intersect(shift(dc.state.clip), RECT{0, 0, s_->width(), s_->height()});
  }
  static band::DrawMode mode_of(const DcObject& dc) {
    band::DrawMode mode{};
    mode.rop2 = static_cast<SHORT>(dc.state.rop2);
    mode.background_mode = static_cast<SHORT>(dc.state.background_mode);
    mode.background = dc.state.background;
    mode.text_colour = dc.state.text_colour;
    return mode;
  }
  band::PhysBrush realize(COLORREF colour) const { return realize(LOGBRUSH{BS_SOLID, colour, 0}, 0); }
  // Brushes are realised anew for each drawing and live on the stack, so a changed colour or
  // background needs no cache to be cleared. The masks drop the top byte of a COLORREF and leave
  // only its three colour bytes.
  band::PhysBrush realize(const LOGBRUSH& from, COLORREF background) const {
    band::LogBrush logical{static_cast<WORD>(from.lbStyle), from.lbColor & 0x00FFFFFF,
                           static_cast<SHORT>(from.lbHatch), background & 0x00FFFFFF};
    band::PhysBrush brush{};
    s_->exports().realize(s_->device(), band::kObjBrush, &logical, &brush, nullptr);
    return brush;
  }

  // One drawing of the text with its reference point moved by `nudge`; an
  // overstrike draws the ink of the glyphs' overstrike only (GlyphStrike),
  // over what the first drawing left.
  void TextRun(const DcObject& dc, int x, int y, UINT options, const RECT* rect, const char* text, int count,
               POINT nudge, bool overstrike);

  // Text at any other angle: every device pixel of each glyph's turned cell
  // takes the ink of the upright glyph pixel it comes from (the text colour),
  // or the background in opaque mode. Angles count tenths of a degree,
  // counter-clockwise, around the reference point.
  void Angled(const DcObject& dc, int left, int top, LONG escapement, const FontCell& cell, const std::string& text,
              GlyphStrike strike, const RECT& clip, const RECT* opaque_rect, UINT options, bool opaque);
  // Outlines the two cells of a double-byte character that has no glyph, one pixel wide, in the
  // text colour.
  void AngledBox(const DcObject& dc, int left, int top, LONG escapement, const FontCell& cell, int first_cell,
                 const RECT& clip);
  // A double-byte character's glyph in its two cells, at any angle.
  void DoubleByteGlyphAt(const DcObject& dc, int left, int top, LONG escapement, const FontCell& cell, int first_cell,
                         const BYTE* glyph, GlyphStrike strike, const RECT& clip);

  // Shared with the factory, so a context that is still open keeps its pixels after the window is
  // resized or forgotten.
  std::shared_ptr<WindowSurface> s_;
  POINT offset_;
};

// A memory context's bitmap as a raster surface. A 24-bit top-down bitmap is
// drawn on in place; any other is copied to a 24-bit picture before each call
// and back after it, so that drawing and the bitmap's own bits (a section's
// caller may write them) always agree.
class BitmapSurface final : public RasterSurface {
 public:
  // Drawing in place relies on the bitmap's rows having the stride that WindowSurface computes
  // from the width. `direct_` decides how `pixels_` is built and `view_` wraps the result, so the
  // fields must keep their order. Destruction runs the other way, with the device going before the
  // bitmap's bits.
  BitmapSurface(const band::Exports& exports, std::shared_ptr<BitmapObject> bitmap)
      : bitmap_(std::move(bitmap)),
        direct_(bitmap_->layout.bits_per_pixel == 24 && bitmap_->layout.top_down),
        pixels_(direct_ ? std::make_shared<WindowSurface>(exports, bitmap_->layout.width, bitmap_->layout.height,
                                                          bitmap_->bits.data())
                        : std::make_shared<WindowSurface>(exports, bitmap_->layout.width, bitmap_->layout.height)),
        view_(pixels_, POINT{0, 0}) {}
  bool ok() const { return pixels_->ok(); }

  void Fill(const DcObject& dc, const RECT& device, COLORREF colour) override {
    Around([&] { view_.Fill(dc, device, colour); });
  }
  void FillWith(const DcObject& dc, const RECT& device, const LOGBRUSH& brush) override {
    Around([&] { view_.FillWith(dc, device, brush); });
  }
  void Line(const DcObject& dc, POINT from, POINT to, bool skip_last) override {
    Around([&] { view_.Line(dc, from, to, skip_last); });
  }
  void FocusRect(const DcObject& dc, const RECT& device) override { Around([&] { view_.FocusRect(dc, device); }); }
  void Text(const DcObject& dc, int x, int y, UINT options, const RECT* rect, const char* text, int count) override {
    Around([&] { view_.Text(dc, x, y, options, rect, text, count); });
  }
  void Blit(const DcObject& dc, int x, int y, int width, int height, const BitmapObject* source, int source_x,
            int source_y, int source_width, int source_height, DWORD rop) override {
    Around([&] { view_.Blit(dc, x, y, width, height, source, source_x, source_y, source_width, source_height, rop); });
  }
  void StretchDib(const DcObject& dc, int x, int y, int width, int height, int source_x, int source_y,
                  int source_width, int source_height, const void* bits, const BITMAPINFO* info,
                  std::size_t info_size, std::size_t bits_size, DWORD rop) override {
    Around([&] {
      view_.StretchDib(dc, x, y, width, height, source_x, source_y, source_width, source_height, bits, info,
                       info_size, bits_size, rop);
    });
  }
  void SetDib(const DcObject& dc, int x, int y, int width, int height, int source_x, int source_y, UINT start_scan,
              UINT lines, const void* bits, const BITMAPINFO* info, std::size_t info_size,
              const DibLayout& layout) override {
    Around([&] { view_.SetDib(dc, x, y, width, height, source_x, source_y, start_scan, lines, bits, info, info_size, layout); });
  }
  // Reads the bitmap itself and not the 24-bit copy, which may be out of date: between calls the
  // bitmap's own bits are the ones that count.
  COLORREF Pixel(int x, int y) const override {
    if (x < 0 || y < 0 || x >= bitmap_->layout.width || y >= bitmap_->layout.height) return CLR_INVALID;
    BYTE rgb[3];
    fetch(*bitmap_, x, y, rgb);
    return RGB(rgb[0], rgb[1], rgb[2]);
  }

 private:
  // Load, draw and Store each take the lock of `pixels_` for themselves, so it must not be held
  // around them.
  template <typename Draw>
  void Around(Draw&& draw) {
    if (direct_) {
      draw();
      return;
    }
    Load();
    draw();
    Store();
  }
  void Load() {
    std::lock_guard guard(pixels_->lock());
    BYTE rgb[3];
    for (int y = 0; y < pixels_->height(); ++y) {
      BYTE* out = pixels_->row(y);
      for (int x = 0; x < pixels_->width(); ++x, out += 3) {
        fetch(*bitmap_, x, y, rgb);
        // fetch delivers red first while surface rows keep blue first, so the bytes are swapped on
        // the way in.
        out[0] = rgb[2];
        out[1] = rgb[1];
        out[2] = rgb[0];
      }
    }
  }
  // The nearest entry of the bitmap's colour table.
  unsigned nearest(BYTE red, BYTE green, BYTE blue) const {
    unsigned best = 0;
    long best_distance = -1;
    for (std::size_t i = 0; i < bitmap_->colours.size(); ++i) {
      const RGBQUAD& q = bitmap_->colours[i];
      // Distance is the sum of the three channel differences, and the first of equal entries wins.
      // In a table of black and white, a grey of 127 is 381 from black and 384 from white and
      // becomes black. An empty table gives index 0.
      long d = std::labs(long{q.rgbRed} - red) + std::labs(long{q.rgbGreen} - green) + std::labs(long{q.rgbBlue} - blue);
      if (best_distance < 0 || d < best_distance) {
        best = static_cast<unsigned>(i);
        best_distance = d;
      }
    }
    return best;
  }
  void Store() {
    std::lock_guard guard(pixels_->lock());
    const DibLayout& l = bitmap_->layout;
    for (int y = 0; y < l.height; ++y) {
      const BYTE* in = pixels_->row(y);
      long row = l.top_down ? y : l.height - 1 - y;
      BYTE* p = bitmap_->bits.data() + static_cast<std::size_t>(row) * l.stride;
      // Runs of one colour are common, so the last answer of the table search is kept for the row.
      // No packed colour is negative, so -1 forces a search at the first pixel.
      long cached = -1;
      unsigned cached_index = 0;
      for (int x = 0; x < l.width; ++x, in += 3) {
        BYTE blue = in[0], green = in[1], red = in[2];
        switch (l.bits_per_pixel) {
          case 1:
          case 4:
          case 8: {
            long key = (long{red} << 16) | (long{green} << 8) | blue;
            if (key != cached) {
              cached = key;
              cached_index = nearest(red, green, blue);
            }
            int bits = l.bits_per_pixel;
            std::size_t bit = static_cast<std::size_t>(x) * static_cast<std::size_t>(bits);
            // Places the index inside its byte, leftmost pixel highest. With 4 bits, x = 3 starts
            // at bit 12: byte 1, shift 0, mask 0x0F. With 1 bit, x = 10 gives byte 1, shift 5,
            // mask 0x20. The mask preserves the neighbouring pixels in that byte.
            int shift = 8 - bits - static_cast<int>(bit % 8);
            BYTE mask = static_cast<BYTE>(((1u << bits) - 1) << shift);
            p[bit / 8] = static_cast<BYTE>((p[bit / 8] & ~mask) | ((cached_index << shift) & mask));
            break;
          }
          case 16: {
            unsigned v = ((red * 31u / 255) << 10) | ((green * 31u / 255) << 5) | (blue * 31u / 255);
            p[2 * x] = static_cast<BYTE>(v & 0xFF);
            p[2 * x + 1] = static_cast<BYTE>(v >> 8);
            break;
          }
          case 24:
            p[3 * x] = blue, p[3 * x + 1] = green, p[3 * x + 2] = red;
            break;
          default:
            // The fourth byte of a 32-bit pixel is not written and keeps its value.
            p[4 * x] = blue, p[4 * x + 1] = green, p[4 * x + 2] = red;
            break;
        }
      }
    }
  }

  // Holding the bitmap here keeps its bits in place for as long as a device may draw on them.
  std::shared_ptr<BitmapObject> bitmap_;
  bool direct_;
  std::shared_ptr<WindowSurface> pixels_;
  SurfaceView view_;
};

// Climbs from child windows to the first one without WS_CHILD, whose surface all of its children
// share. Null stays null and stands for the screen in Open.
HWND top_level_of(HWND window) {
  while (window && (GetWindowLongA(window, GWL_STYLE) & WS_CHILD)) window = GetParent(window);
  return window;
}

}  // namespace

RasterDeviceContextFactory::RasterDeviceContextFactory() = default;
RasterDeviceContextFactory::~RasterDeviceContextFactory() = default;

// Finds or makes the surface for a window of these bounds. Only the size counts, so moving a
// window keeps its pixels. A new size gets a fresh white surface without the old contents, and
// contexts opened earlier go on drawing to the one they hold.
std::shared_ptr<WindowSurface> RasterDeviceContextFactory::SurfaceFor(HWND top_level, const RECT& bounds) {
  const band::Exports* exports = band::Bind();
  if (!exports) return nullptr;
  int width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
  if (width <= 0 || height <= 0 || width > kMaxSurfaceSide || height > kMaxSurfaceSide) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard guard(lock_);
  // Surfaces of windows that are gone go now, so a long-lived factory holds
  // only the living windows' pixels.
  std::erase_if(surfaces_, [](const auto& entry) { return entry.first && !IsWindow(reinterpret_cast<HWND>(entry.first)); });
  auto& surface = surfaces_[reinterpret_cast<std::uintptr_t>(top_level)];
  if (!surface || surface->width() != width || surface->height() != height) {
    auto made = std::make_shared<WindowSurface>(*exports, width, height);
    // The map entry is replaced only after the new device has opened, so a failure leaves an
    // existing surface where it was.
    if (!made->ok()) return nullptr;
    surface = made;
  }
  return surface;
}

HDC RasterDeviceContextFactory::Open(const DeviceContextRequest& request) {
  HWND top = top_level_of(request.window);
  RECT bounds{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (top && !GetWindowRect(top, &bounds)) return nullptr;
  // The surface comes before the context, so a failure up to here leaves no context to close.
  auto surface = SurfaceFor(top, bounds);
  if (!surface) return nullptr;
  HDC dc = OpenWindowDc(request.window, request.area, request.clip);
  auto context = FindGdiAs<DcObject>(dc);
  // The offset is the distance from the top-level window's corner to the corner of the requested
  // area. For a window at (100, 50) and an area starting at (104, 73) it is (4, 23).
  context->surface = std::make_shared<SurfaceView>(
      surface, POINT{request.area.left - bounds.left, request.area.top - bounds.top});
  return dc;
}

bool RasterDeviceContextFactory::Close(HDC dc) { return CloseWindowDc(dc); }

// Gives a memory context a surface over its selected bitmap. The old surface is dropped first, so
// that on every early return the context has none, not one over a bitmap that is no longer
// selected.
void BindMemorySurface(DcObject& dc) {
  if (!dc.memory) return;
  dc.surface = nullptr;
  // The first, 1 x 1 monochrome bitmap of a new context takes no drawing worth keeping.
  if (!dc.state.bitmap || dc.state.bitmap_handle == dc.own_bitmap) return;
  // Without the rasteriser memory contexts only record; a root that lacks it
  // is not searched again at every selection.
  static std::atomic<std::uint64_t> missing_in_root{~std::uint64_t{0}};
  std::uint64_t root = MachineRootGeneration();
  if (missing_in_root.load() == root) return;
  const band::Exports* exports = band::Bind();
  if (!exports) {
    missing_in_root.store(root);
    return;
  }
  auto surface = std::make_shared<BitmapSurface>(*exports, dc.state.bitmap);
  if (surface->ok()) dc.surface = std::move(surface);
}

bool RasterDeviceContextFactory::Snapshot(HWND top_level, RasterPicture& picture) {
  // Only the pointer is fetched under the factory's lock. The pixels are copied under the
  // surface's own lock, so a large copy does not hold up other windows, and the shared pointer
  // keeps the surface alive if it is forgotten meanwhile.
  std::shared_ptr<WindowSurface> surface;
  {
    std::lock_guard guard(lock_);
    auto it = surfaces_.find(reinterpret_cast<std::uintptr_t>(top_level));
    if (it == surfaces_.end()) return false;
    surface = it->second;
  }
  surface->CopyTo(picture);
  return true;
}

// Drops the factory's reference only; contexts still open on the surface keep it until they close.
void RasterDeviceContextFactory::Forget(HWND top_level) {
  std::lock_guard guard(lock_);
  surfaces_.erase(reinterpret_cast<std::uintptr_t>(top_level));
}

namespace {

// A rotation by tenths of a degree, with sine and cosine worked out once for a whole drawing.
// Forward and Back undo each other. At 900 the upright offset (10, 0) becomes (0, -10), straight
// up on a surface whose y grows downwards, and Back turns that into (10, 0) again.
struct Turn {
  double cos, sin;
  explicit Turn(LONG tenths) {
    const double radians = static_cast<double>(tenths) * 3.14159265358979323846 / 1800.0;
    cos = std::cos(radians);
    sin = std::sin(radians);
  }
  // Upright offset (u, v) (x right, y down) to the device offset.
  void Forward(double u, double v, double& dx, double& dy) const {
    dx = u * cos + v * sin;
    dy = -u * sin + v * cos;
  }
  void Back(double dx, double dy, double& u, double& v) const {
    u = dx * cos - dy * sin;
    v = dx * sin + dy * cos;
  }
};

}  // namespace

void SurfaceView::Text(const DcObject& dc, int x, int y, UINT options, const RECT* rect, const char* text,
                       int count) {
  if (count < 0 || (count && !text)) return;
  // Taken once for both drawings of a bold text, so no other drawing gets between them; TextRun
  // and its helpers must not take it again.
  std::lock_guard guard(s_->lock());
  TextRun(dc, x, y, options, rect, text, count, POINT{0, 0}, false);
  // A bold font's glyphs are struck again further along the line, within the
  // wider advance of each (CellOf), except over their one-pixel gaps (GlyphStrike).
  const int overstrike = CellOf(dc.state.font->font).overstrike;
  if (overstrike == 0) return;
  const Turn turn(dc.state.font->font.lfEscapement % 3600);
  // The nudge follows the line's direction: an overstrike of 1 moves the second drawing to (1, 0)
  // in level text and to (0, -1) at 900.
  TextRun(dc, x, y, options, rect, text, count,
          POINT{static_cast<LONG>(std::lround(overstrike * turn.cos)),
                static_cast<LONG>(std::lround(-overstrike * turn.sin))},
          true);
}

// Draws one pass of the line in one of three ways. Level text is a single rasteriser call, an
// escapement of exactly 900 takes one call per character with the font requested for that turn,
// and other angles go through Angled pixel by pixel. Double-byte characters are added afterwards
// in all three.
void SurfaceView::TextRun(const DcObject& dc, int x, int y, UINT options, const RECT* rect, const char* text,
                          int count, POINT nudge, bool overstrike) {
  FontCell cell = CellOf(dc.state.font->font);
  bool quarter = dc.state.font->font.lfEscapement == 900;
  const GlyphStrike strike = overstrike ? GlyphStrike::kOverstrike : GlyphStrike::kRegular;
  const std::vector<BYTE>& font = ConsoleFont(quarter, strike);
  RECT clip = clip_of(dc);
  band::DrawMode mode = mode_of(dc);
  // The second pass lies over the first, so it must paint no background: opaque cells or a
  // refilled rectangle would wipe out the glyphs already drawn.
  if (overstrike) {
    mode.background_mode = TRANSPARENT;
    options &= ~static_cast<UINT>(ETO_OPAQUE);
  }
  RECT opaque{};
  const RECT* opaque_rect = nullptr;
  if (rect && (options & (ETO_OPAQUE | ETO_CLIPPED))) {
    // The rectangle moves by the origin and the offset but not by the nudge, so both passes are
    // clipped to the same area.
    opaque = shift(RECT{rect->left + dc.state.origin.x, rect->top + dc.state.origin.y,
                        rect->right + dc.state.origin.x, rect->bottom + dc.state.origin.y});
    opaque_rect = &opaque;
  }
  int left = x + dc.state.origin.x + offset_.x + nudge.x, top = y + dc.state.origin.y + offset_.y + nudge.y;
  // The console font has no double-byte glyphs: each double-byte character is
  // drawn after the line with its own glyph across its two cells, and one
  // without a glyph as two blank cells framed as one box, never as its two
  // bytes' Latin glyphs.
  std::string shown(text, static_cast<std::size_t>(count));
  std::vector<int> boxes;  // first cell of each double-byte character without a glyph
  std::vector<std::pair<int, const BYTE*>> glyphs;  // first cell and glyph of the others
  // A lead byte in the last position has no partner and stays an ordinary character. For a pair,
  // the extra step keeps the trail byte from being taken for a lead byte itself.
  for (int i = 0; i < count; ++i)
    if (IsLeadByte(static_cast<unsigned char>(shown[static_cast<std::size_t>(i)])) && i + 1 < count) {
      const BYTE* glyph = DoubleByteGlyph(static_cast<unsigned char>(shown[static_cast<std::size_t>(i)]),
                                          static_cast<unsigned char>(shown[static_cast<std::size_t>(i) + 1]));
      if (glyph)
        glyphs.emplace_back(i, glyph);
      else
        boxes.push_back(i);
      // Blanks keep the string's length, so later characters stay in their cells: after one single
      // byte a pair fills cells 1 and 2 and the next character is still at 3. In opaque mode the
      // blanks also paint the background that the glyph or box is then drawn on.
      shown[static_cast<std::size_t>(i)] = shown[static_cast<std::size_t>(i) + 1] = ' ';
      ++i;
    }
  RECT box_clip = clip;
  // The rasteriser's text call applies ETO_CLIPPED by itself. Boxes and double-byte glyphs are
  // drawn by other calls, so their clip has to include the rectangle beforehand.
  if (opaque_rect && (options & ETO_CLIPPED)) box_clip = Intersect(box_clip, opaque);
  band::PhysBrush ink = boxes.empty() ? band::PhysBrush{} : realize(dc.state.text_colour);
  band::DrawMode box_mode = mode;
  // The four sides of a box overlap at the corners. Plain copying makes the second drawing there
  // harmless, which an inverting mode would not.
  box_mode.rop2 = R2_COPYPEN;
  auto frame = [&](RECT r) {
    RECT sides[] = {{r.left, r.top, r.right, r.top + 1}, {r.left, r.bottom - 1, r.right, r.bottom},
                    {r.left, r.top, r.left + 1, r.bottom}, {r.right - 1, r.top, r.right, r.bottom}};
    for (const RECT& side : sides) {
      RECT area = Intersect(side, box_clip);
      if (IsEmpty(area)) continue;
      s_->exports().bit_blt(s_->device(), area.left, area.top, nullptr, 0, 0, area.right - area.left,
                            area.bottom - area.top, PATCOPY, &ink, &box_mode, &area);
    }
  };
  LONG escapement = dc.state.font->font.lfEscapement % 3600;
  if (escapement != 0 && !quarter) {
    Angled(dc, left, top, escapement, cell, shown, strike, clip, opaque_rect, options,
           mode.background_mode == OPAQUE);
    for (int i : boxes) AngledBox(dc, left, top, escapement, cell, i, box_clip);
    for (auto [i, glyph] : glyphs) DoubleByteGlyphAt(dc, left, top, escapement, cell, i, glyph, strike, box_clip);
    return;
  }
  if (!quarter) {
    // One call for the line, every character advancing by the font's cell.
    std::vector<SHORT> widths(static_cast<std::size_t>(count), static_cast<SHORT>(cell.advance));
    // `left` and `top` already include origin, offset and nudge, and the opaque rectangle is
    // filled by this same call, before anything is added on top.
    s_->exports().text(s_->device(), left, top, &clip, shown.data(), count, font.data(), 0, &mode, nullptr,
                       widths.data(), opaque_rect, options & (ETO_OPAQUE | ETO_CLIPPED), font.size());
    // The box sits one pixel inside its two cells, so the boxes of neighbouring characters do not
    // touch. With an advance of 8 and a height of 16, cell 2 gives columns 17 to 30 and rows 1 to
    // 14.
    for (int i : boxes)
      frame(RECT{left + i * cell.advance + 1, top + 1, left + (i + 2) * cell.advance - 1, top + cell.height - 1});
    for (auto [i, glyph] : glyphs) DoubleByteGlyphAt(dc, left, top, 0, cell, i, glyph, strike, box_clip);
    return;
  }
  // Turned text runs upwards from (x, y): each glyph's top faces left, and its
  // first column starts its cell, as upright, whatever room the advance leaves after it.
  const int glyph_length = ConsoleGlyphCell().width;
  for (int i = 0; i < count; ++i) {
    // Only the first character may fill the opaque rectangle. Filling it again with a later one
    // would erase the glyphs drawn so far.
    UINT drawn = options & (i == 0 ? (ETO_OPAQUE | ETO_CLIPPED) : ETO_CLIPPED);
    // Each call is given the glyph's upper edge, which is the far end of its cell less the spare
    // room. With an advance of 9 and a glyph width of 8, character 0 takes rows top - 8 to top - 1
    // and character 1 rows top - 17 to top - 10; row top - 9 is the gap.
    s_->exports().text(s_->device(), left, top - i * cell.advance - glyph_length, &clip, shown.data() + i, 1,
                       font.data(), 0, &mode, nullptr, nullptr, opaque_rect, drawn, font.size());
  }
  for (int i : boxes)
    frame(RECT{left + 1, top - (i + 2) * cell.advance + 1, left + cell.height - 1, top - i * cell.advance - 1});
  for (auto [i, glyph] : glyphs) DoubleByteGlyphAt(dc, left, top, 900, cell, i, glyph, strike, box_clip);
}

namespace {

// Device pixels that hold the turned rectangle [u0, u1) x [v0, v1) around the reference point.
RECT turned_bounds(const Turn& turn, int left, int top, double u0, double v0, double u1, double v1) {
  double xs[4], ys[4];
  turn.Forward(u0, v0, xs[0], ys[0]);
  turn.Forward(u1, v0, xs[1], ys[1]);
  turn.Forward(u0, v1, xs[2], ys[2]);
  turn.Forward(u1, v1, xs[3], ys[3]);
  // Rounded outwards with a pixel to spare, so rounding errors cannot lose an edge pixel. The
  // result is larger than the turned shape, and callers must test each pixel in it.
  return RECT{left + static_cast<LONG>(std::floor(*std::min_element(xs, xs + 4))) - 1,
              top + static_cast<LONG>(std::floor(*std::min_element(ys, ys + 4))) - 1,
              left + static_cast<LONG>(std::ceil(*std::max_element(xs, xs + 4))) + 1,
              top + static_cast<LONG>(std::ceil(*std::max_element(ys, ys + 4))) + 1};
}

}  // namespace

// Goes through device pixels and looks up where each came from, not the other way round: turning
// the glyph's pixels forward would leave holes between them.
void SurfaceView::Angled(const DcObject& dc, int left, int top, LONG escapement, const FontCell& cell,
                         const std::string& text, GlyphStrike strike, const RECT& clip, const RECT* opaque_rect,
                         UINT options, bool opaque) {
  band::DrawMode mode = mode_of(dc);
  mode.rop2 = R2_COPYPEN;
  RECT limit = clip;
  if (opaque_rect && (options & ETO_OPAQUE)) {
    band::PhysBrush background = realize(dc.state.background);
    RECT area = Intersect(*opaque_rect, clip);
    if (!IsEmpty(area))
      s_->exports().bit_blt(s_->device(), area.left, area.top, nullptr, 0, 0, area.right - area.left,
                            area.bottom - area.top, PATCOPY, &background, &mode, &area);
  }
  // The fill above uses the plain clip and only the glyphs are held to the rectangle. A rectangle
  // given with ETO_OPAQUE alone does not cut the text.
  if (opaque_rect && (options & ETO_CLIPPED)) limit = Intersect(limit, *opaque_rect);
  Turn turn(escapement);
  GlyphCell glyph = ConsoleGlyphCell();
  for (std::size_t i = 0; i < text.size(); ++i) {
    double u0 = static_cast<double>(i) * cell.advance;
    RECT box = Intersect(turned_bounds(turn, left, top, u0, 0, u0 + cell.advance, cell.height), limit);
    for (LONG y = box.top; y < box.bottom; ++y)
      for (LONG x = box.left; x < box.right; ++x) {
        double u, v;
        // The pixel's centre is turned back, hence the 0.5. At 1800, the pixel 3 left of and 2
        // above the reference point has offset (-2.5, -1.5), which turns into (2.5, 1.5): glyph
        // column 2, row 1.
        turn.Back(x + 0.5 - left, y + 0.5 - top, u, v);
        // The lower bounds are included and the upper ones are not, so a pixel on the border of
        // two cells belongs to one of them only.
        if (u < u0 || u >= u0 + cell.advance || v < 0 || v >= cell.height) continue;
        int gx = static_cast<int>(std::floor(u - u0)), gy = static_cast<int>(std::floor(v));
        // A cell may be larger than the console glyph. The room beyond it has no ink and shows the
        // background in opaque mode.
        bool ink = gx < glyph.width && gy < glyph.height &&
                   ConsoleGlyphInk(static_cast<unsigned char>(text[i]), gx, gy, strike);
        if (ink || opaque)
          s_->exports().pixel(s_->device(), x, y, ink ? dc.state.text_colour : dc.state.background, &mode, &box);
      }
  }
}

void SurfaceView::AngledBox(const DcObject& dc, int left, int top, LONG escapement, const FontCell& cell,
                            int first_cell, const RECT& clip) {
  band::DrawMode mode = mode_of(dc);
  mode.rop2 = R2_COPYPEN;
  Turn turn(escapement);
  // The same one-pixel inset as the level frame in TextRun, measured in upright coordinates.
  double u0 = first_cell * cell.advance + 1, u1 = (first_cell + 2) * cell.advance - 1, v0 = 1, v1 = cell.height - 1;
  RECT box = Intersect(turned_bounds(turn, left, top, u0, v0, u1, v1), clip);
  for (LONG y = box.top; y < box.bottom; ++y)
    for (LONG x = box.left; x < box.right; ++x) {
      double u, v;
      turn.Back(x + 0.5 - left, y + 0.5 - top, u, v);
      if (u < u0 || u >= u1 || v < v0 || v >= v1) continue;
      // The first test keeps the pixels inside the box, and this one keeps those within one unit
      // of an edge, so the frame stays about a pixel wide at any angle.
      if (u < u0 + 1 || u >= u1 - 1 || v < v0 + 1 || v >= v1 - 1)
        s_->exports().pixel(s_->device(), x, y, dc.state.text_colour, &mode, &box);
    }
}

namespace {

// The 16 x 16 glyph shrunk to width x height (neither above 16): a pixel is
// inked when at least a third of the glyph area it covers is, so that strokes
// one pixel wide stay.
std::vector<bool> shrunk_glyph(const BYTE* glyph, int width, int height) {
  constexpr int kSide = kDoubleByteGlyphSide;
  // Each row of the glyph is two bytes, with the leftmost pixel in the highest bit.
  auto ink = [glyph](int x, int y) { return (glyph[y * 2 + x / 8] >> (7 - x % 8)) & 1; };
  // Overlap of target pixel t (in units of 1/kSide of it) with source pixel s (in units of 1/size of it).
  auto overlap = [](int t, int s, int size) {
    // Scaling both positions to a common unit keeps this in whole numbers. At size 12, target
    // pixel 0 spans 0 to 16 and source pixels 0 and 1 span 0 to 12 and 12 to 24, which gives
    // overlaps of 12 and 4.
    int low = std::max(t * kSide, s * size), high = std::min((t + 1) * kSide, (s + 1) * size);
    return std::max(0, high - low);
  };
  std::vector<bool> out(static_cast<std::size_t>(width * height));
  for (int ty = 0; ty < height; ++ty)
    for (int tx = 0; tx < width; ++tx) {
      long covered = 0;
      // Visits only the source pixels that touch the target pixel: at size 12, target 1 starts at
      // 16 / 12 = 1 and stops after source 2.
      for (int sy = ty * kSide / height; sy < kSide && sy * height < (ty + 1) * kSide; ++sy)
        for (int sx = tx * kSide / width; sx < kSide && sx * width < (tx + 1) * kSide; ++sx)
          if (ink(sx, sy)) covered += long{overlap(tx, sx, width)} * overlap(ty, sy, height);
      // A fully inked target pixel counts 16 * 16 = 256, so 86 is enough. At width 12 and full
      // height, a stroke in source column 1 gives target 0 only 4 * 16 = 64 and target 1 8 * 16 =
      // 128, so it stays one pixel wide.
      out[static_cast<std::size_t>(ty * width + tx)] = 3 * covered >= long{kSide} * kSide;
    }
  return out;
}

// The pixels of a glyph of width x height that the strike inks.
std::vector<bool> struck_glyph(const std::vector<bool>& glyph, int width, int height, GlyphStrike strike) {
  // Columns outside the glyph count as blank, so the strike rule may ask about neighbours to
  // either side. Rows are not checked and must lie within the glyph.
  auto ink = [&](int x, int y) { return x >= 0 && x < width && glyph[static_cast<std::size_t>(y * width + x)]; };
  std::vector<bool> out(glyph.size());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) out[static_cast<std::size_t>(y * width + x)] = StrikeInks(strike, ink, x, y);
  return out;
}

}  // namespace

// Paints ink only; the blanks TextRun put in the line have already dealt with the background.
// Level and quarter-turn text come through here as well, with angles 0 and 900, so one lookup
// serves all directions.
void SurfaceView::DoubleByteGlyphAt(const DcObject& dc, int left, int top, LONG escapement, const FontCell& cell,
                                    int first_cell, const BYTE* glyph, GlyphStrike strike, const RECT& clip) {
  band::DrawMode mode = mode_of(dc);
  mode.rop2 = R2_COPYPEN;
  // The glyph is shrunk to fit its two cells but never enlarged: an advance of 6 gives 12 columns,
  // an advance of 9 keeps 16 and leaves two columns blank.
  const int width = std::min(2 * cell.advance, kDoubleByteGlyphSide);
  const int height = std::min(cell.height, kDoubleByteGlyphSide);
  // The strike is applied after shrinking, so its one-pixel rules hold for the pixels really
  // drawn.
  std::vector<bool> shrunk = struck_glyph(shrunk_glyph(glyph, width, height), width, height, strike);
  Turn turn(escapement);
  double u0 = static_cast<double>(first_cell) * cell.advance;
  RECT box = Intersect(turned_bounds(turn, left, top, u0, 0, u0 + width, height), clip);
  for (LONG y = box.top; y < box.bottom; ++y)
    for (LONG x = box.left; x < box.right; ++x) {
      double u, v;
      turn.Back(x + 0.5 - left, y + 0.5 - top, u, v);
      if (u < u0 || u >= u0 + width || v < 0 || v >= height) continue;
      int gx = static_cast<int>(std::floor(u - u0)), gy = static_cast<int>(std::floor(v));
      // The test above keeps `gx` and `gy` below width and height, which is what makes this index
      // valid.
      if (shrunk[static_cast<std::size_t>(gy * width + gx)])
        s_->exports().pixel(s_->device(), x, y, dc.state.text_colour, &mode, &box);
    }
}

}  // namespace platform::ui
