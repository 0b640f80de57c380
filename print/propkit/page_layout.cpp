/*
 * Turns the pixel sizes stored in a device mode into one placement per page or poster sheet:
 * origin, page and frame rectangles, edge lines and watermark. PlacementTable chooses the
 * arrangement from the layout kind, and EncodePagePlacement writes an entry as a flat record. Both
 * sizes and watermark rectangle are taken as stored, so RecomputePage and LayoutWatermark have to
 * run beforehand. DoAutoRotate prepares a copy of the mode with the sheet turned by a quarter.
 */
#include "page_layout.h"

#include <algorithm>
#include <cstdlib>

#include "model_loader.h"
#include "model_lookups.h"
#include "platform/byte_order.h"

namespace propkit {
namespace {

// Printable sizes in pixels, W by H for the sheet and w by h for the page, both already swapped to
// the direction in which the page is drawn.
struct Sheet {
  std::int64_t W, H, w, h;
};

Sheet SheetAndPage(const DevMode& d) {
  Sheet s;
  s.W = std::int64_t(d.i32(dm::OutWidth)) - d.i32(dm::OutMargins) - d.i32(dm::OutMargins + 8);
  s.H = std::int64_t(d.i32(dm::OutHeight)) - d.i32(dm::OutMargins + 4) - d.i32(dm::OutMargins + 12);
  s.w = std::int64_t(d.i32(dm::DocWidth)) - d.i32(dm::DocMargins) - d.i32(dm::DocMargins + 8);
  s.h = std::int64_t(d.i32(dm::DocHeight)) - d.i32(dm::DocMargins + 4) - d.i32(dm::DocMargins + 12);
  if (PageTurned(d)) std::swap(s.W, s.H);
  if (d.orientation() == 2) std::swap(s.w, s.h);
  return s;
}

std::int32_t I(std::int64_t v) { return static_cast<std::int32_t>(v); }

void SetRects(PagePlacement& e, std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t b) {
  e.page = e.frame = {I(l), I(t), I(r), I(b)};
}

// A part (in hundredths of a percent) of a page size; the product is 128-bit
// because a damaged page size times a damaged part passes 64 bits.
std::int64_t PartOf(std::int64_t size, std::int32_t hundredths_of_percent) {
  // A part of 3750 on a side of 2880 gives 1080 pixels.
  return static_cast<std::int64_t>(__int128(size) * hundredths_of_percent / 10000);
}

void SetWatermark(const DevMode& d, PagePlacement& e, std::int64_t ox, std::int64_t oy, std::int64_t w, std::int64_t h) {
  e.watermark[0] = I(ox + PartOf(w, d.i32(dm::WatermarkRect)));
  e.watermark[1] = I(oy + PartOf(h, d.i32(dm::WatermarkRect + 4)));
  e.watermark[2] = I(ox + PartOf(w, d.i32(dm::WatermarkRect + 8)));
  e.watermark[3] = I(oy + PartOf(h, d.i32(dm::WatermarkRect + 12)));
}

// Entries arrive row by row and the codes rearrange which page gets which cell. Code 1 runs each
// row from right to left, code 2 fills columns first, and code 3 fills columns starting at the
// right, so page 0 goes top right and page 1 below it. At least two entries are required; codes 2
// and 3 need four.
void ApplyPageOrder(const DevMode& d, std::vector<PagePlacement>& e) {
  const int code = d.u16(dm::MultiPageOptions) & 0xF;
  const bool four = e.size() >= 4;
  if (code == 1) {
    std::swap(e[0], e[1]);
    if (four) std::swap(e[2], e[3]);
  } else if (code == 2 && four) {
    std::swap(e[1], e[2]);
  } else if (code == 3 && four) {
    const auto o0 = e[0], o1 = e[1], o2 = e[2], o3 = e[3];
    e[0] = o1, e[1] = o3, e[2] = o0, e[3] = o2;
  }
}

}  // namespace

// Writes 21 little-endian 32-bit values, so out needs room for 84 bytes. The order of the values
// is the record's layout.
void EncodePagePlacement(const PagePlacement& e, std::uint8_t* out) {
  std::int32_t v[21] = {e.printed, e.x, e.y};
  for (int i = 0; i < 4; ++i) {
    v[3 + i] = e.page[i];
    v[7 + i] = e.frame[i];
    v[11 + i] = e.lines[i];
    v[15 + i] = e.watermark[i];
  }
  v[19] = e.width;
  v[20] = e.height;
  for (int i = 0; i < 21; ++i) platform::store_le32(out + 4 * i, static_cast<std::uint32_t>(v[i]));
}

int OrientationCode(const DevMode& d) {
  const std::int64_t pw = std::int64_t(d.i32(dm::OutWidth)) - d.i32(dm::OutMargins) - d.i32(dm::OutMargins + 8);
  const std::int64_t ph = std::int64_t(d.i32(dm::OutHeight)) - d.i32(dm::OutMargins + 4) - d.i32(dm::OutMargins + 12);
  return (d.orientation() == 1 ? 1 : 0) | (d.layoutCode() == 2 ? 2 : 0) | (pw < ph ? 4 : 0) | (d.turned180() ? 8 : 0);
}

// Adds 2 for a quarter turn and 1 for a half turn. A landscape page is turned, but with two pages
// on a sheet the portrait page is the turned one.
int RotationClass(const DevMode& d) {
  const int code = OrientationCode(d);
  const bool portrait = code & 1, two = code & 2;
  const bool turned = (portrait && two) || (!portrait && !two);
  return (turned ? 2 : 0) + ((code & 8) ? 1 : 0);
}

int LayoutCount(const DevMode& d) {
  // Codes for more than 256 pages or tiles per sheet describe nothing printable.
  const int k = EffectiveLayoutCode(d);
  // The count doubles with each code, so 3 gives four pages and 9 gives 256. Posters return a
  // negative number of sheets: code -2 means three a side, or -9.
  if (k > 0) return k > 9 ? 0 : 1 << (k - 1);
  return k < -15 ? 0 : -((k - 1) * (k - 1));
}

std::vector<PagePlacement> PlacementTable(const DevMode& d) {
  const int count = std::abs(LayoutCount(d));
  std::vector<PagePlacement> entries(count);
  if (count == 0) return entries;
  const Sheet s = SheetAndPage(d);
  const int kind = LayoutKind(d);
  const bool turned = PageTurned(d);

  if (kind <= 2) {
    PagePlacement& e = entries[0];
    // Kind 2 starts the page at the sheet's corner and frames the whole sheet; the other two
    // centre the page, and its origin becomes negative when the page is larger than the sheet.
    if (kind == 2) {
      SetRects(e, 0, 0, s.W, s.H);
      SetWatermark(d, e, 0, 0, s.w, s.h);
    } else {
      e.x = I((s.W - s.w) / 2);
      e.y = I((s.H - s.h) / 2);
      SetRects(e, e.x, e.y, e.x + s.w, e.y + s.h);
      const std::uint16_t bits = d.u16(dm::SourceBits);
      if ((bits & 0x201) && (bits & 0x1400) == 0x1400) {
        if (turned)
          e.lines[0] = e.lines[2] = 2;
        else
          e.lines[1] = e.lines[3] = 2;
      }
      SetWatermark(d, e, e.x, e.y, s.w, s.h);
    }
    e.width = I(s.w);
    e.height = I(s.h);
    return entries;
  }

  if (kind <= 5) {
    const bool two = EffectiveLayoutCode(d) == 2;
    bool above = s.W < s.H;
    if (s.W == s.H) above = d.orientation() != 2;
    const std::int64_t cw = two ? (above ? s.W : s.W / 2) : s.W / 2;
    const std::int64_t ch = two ? (above ? s.H / 2 : s.H) : s.H / 2;
    const int frame = d.bit16(dm::MultiPageOptions, 8) ? 1 : 0;
    std::int64_t zw = d.i32(dm::ScaledWidth), zh = d.i32(dm::ScaledHeight);
    static constexpr int kExchange[] = {0, 3, 4, 6, 8, 11, 12, 14};
    // The exchanged sizes are used by kind 5 alone; the other kinds centre the page by its own
    // size.
    if (std::find(std::begin(kExchange), std::end(kExchange), OrientationCode(d)) != std::end(kExchange)) std::swap(zw, zh);
    for (int i = 0; i < count; ++i) {
      PagePlacement& e = entries[i];
      if (i >= 4) {  // the sheet holds four cells; further pages are not placed
        e.printed = 0;
        continue;
      }
      std::int64_t cx, cy;
      if (two) {
        cx = above ? 0 : i * cw;
        cy = above ? i * ch : 0;
      } else {
        cx = (i % 2) * cw;
        cy = (i / 2) * ch;
      }
      if (kind == 5) {
        e.x = I(cx);
        e.y = I(cy);
        SetRects(e, cx, cy, cx + zw, cy + zh);
      } else {
        e.x = I(cx + (cw - s.w) / 2);
        e.y = I(cy + (ch - s.h) / 2);
        SetRects(e, e.x, e.y, e.x + s.w, e.y + s.h);
      }
      e.lines = {frame, frame, frame, frame};
      SetWatermark(d, e, e.x, e.y, s.w, s.h);
      e.width = I(s.w);
      e.height = I(s.h);
    }
    // Reordering works on the placed cells only, because entries past the fourth carry no
    // position.
    std::vector<PagePlacement> first(entries.begin(), entries.begin() + std::min(count, 4));
    ApplyPageOrder(d, first);
    std::copy(first.begin(), first.end(), entries.begin());
    return entries;
  }

  const int b = 1 - d.layoutCode();
  const std::uint32_t options = d.u32(dm::PosterOptions), mask = d.u32(dm::PosterMask);
  const bool cut = options & 1;
  const std::int64_t e_cut = cut ? 2 : 0;
  const std::int64_t v = (options & 2) ? std::int64_t(kind == 8 ? d.xres() : d.yres()) * 74 / 180 : 0;
  // X0 and Y0 centre the page on the joined sheets. Each further tile shifts the page back by a
  // sheet less the overlap and cut: with W 2880, v 148 and a cut of 2, column 1 moves it by 2730
  // pixels.
  const std::int64_t X0 = (b * s.W - s.w) / 2, Y0 = (b * s.H - s.h) / 2;
  for (int j = 0; j < count; ++j) {
    PagePlacement& e = entries[j];
    const int row = j / b, col = j % b;
    const bool first_col = col == 0, first_row = row == 0, last_col = col == b - 1, last_row = row == b - 1;
    if (kind == 8) {
      e.x = I(-col * (s.W - v - e_cut));
      e.y = I(-row * (s.H - v - e_cut));
      e.page = {0, 0, I(s.W), I(s.H)};
      e.frame = {I(first_col ? 0 : e_cut / 2), I(first_row ? 0 : e_cut / 2), I(last_col ? s.W : s.W - e_cut / 2),
                 I(last_row ? s.H : s.H - e_cut / 2)};
    } else {
      e.x = I(X0 - col * (s.W - v - e_cut));
      e.y = I(Y0 - row * (s.H - v - e_cut));
      SetRects(e, first_col ? X0 : 0, first_row ? Y0 : 0, last_col ? s.W - X0 : s.W, last_row ? s.H - Y0 : s.H);
    }
    // A set mask bit suppresses its tile. The mask has 32 bits, so later tiles are printed
    // regardless, and the test on j also prevents an invalid shift.
    e.printed = (j < 32 && ((mask >> j) & 1u)) ? 0 : 1;
    // Cut lines appear where a neighbouring sheet joins, not on the poster's outer edges.
    if (cut) e.lines = {col > 0, row > 0, !last_col, !last_row};
    SetWatermark(d, e, e.x, e.y, s.w, s.h);
    e.width = I(s.w);
    e.height = I(s.h);
  }
  return entries;
}

// Returns 1 with t turned, or 0 with t an unchanged copy of source, because the checks all come
// before the first edit. The turn is made when the sheet is at least as tall as wide and the
// source can print its height across.
int DoAutoRotate(Services& services, void* catalogue, DevMode& t, const DevMode& source) {
  t = source;
  const int src = t.defaultSource();
  if (!t.bit16(dm::SourceBits, 8) || !(src == 512 || src == 513 || src == 514)) return 0;
  if (t.i32(dm::OutHeight) < t.i32(dm::OutWidth)) return 0;
  auto loaded = LoadModelData(services, catalogue, t, true);
  if (!loaded) return 0;
  const ModelData& model = *loaded;
  const SourceRecord* record = SelectedSource(t, model);
  if (!record) return 0;
  const std::int64_t Rx = t.xres(), Ry = t.yres();
  const std::int64_t printable_h = std::int64_t(t.i32(dm::OutHeight)) - t.i32(dm::OutMargins + 4) - t.i32(dm::OutMargins + 12);
  if ((std::int64_t(record->max_printable_width) * Rx + 180) / 360 < printable_h) return 0;
  const std::int64_t sx = t.i16(dm::ScaledXRes), sy = t.i16(dm::ScaledYRes);
  if (sx <= 0 || sy <= 0 || Rx <= 0 || Ry <= 0) return 0;

  t.set16(dm::OutputPaper, kUserPaperId);
  // Pixels go back to tenths of a millimetre with rounding: 3960 at 360 dpi gives 2794.
  t.set16(dm::PaperLength, static_cast<int>((std::int64_t(t.i32(dm::DocHeight)) * 254 + sy / 2) / sy));
  t.set16(dm::PaperWidth, static_cast<int>((std::int64_t(t.i32(dm::DocWidth)) * 254 + sx / 2) / sx));
  const std::int64_t per_inch = t.i16(dm::UserUnit) == 1 ? 254 : 100;
  t.set16(dm::UserLength, static_cast<int>((std::int64_t(t.i32(dm::OutHeight)) * per_inch + Ry / 2) / Ry));
  t.set16(dm::UserWidth, static_cast<int>((std::int64_t(t.i32(dm::OutWidth)) * per_inch + Rx / 2) / Rx));
  for (std::size_t i = 0; i < model.papers.size(); ++i)
    if (model.papers[i].id == kUserPaperId) {
      t.set16(dm::PaperIndex, static_cast<int>(i));
      break;
    }
  // This call rewrites the page sizes and margins, so it has to come before the swaps below, which
  // edit its results in place.
  RecomputePage(t, model, 0);

  const bool portrait = t.orientation() == 1;
  if ((portrait && t.mirrored()) || (!portrait && !t.mirrored())) {
    // The half turn is toggled after the recomputation, so the matching exchange of top and bottom
    // margins is done by hand.
    t.set16(dm::Turned180, t.u16(dm::Turned180) ^ 1);
    for (std::size_t set : {dm::OutMargins, dm::DocMargins}) {
      const std::int32_t top = t.i32(set + 4);
      t.set32(set + 4, t.i32(set + 12));
      t.set32(set + 12, top);
    }
  }
  t.set16(dm::Orientation, portrait ? 2 : 1);
  auto swap16 = [&](std::size_t a, std::size_t b) {
    const int v = t.i16(a);
    t.set16(a, t.i16(b));
    t.set16(b, v);
  };
  auto swap32 = [&](std::size_t a, std::size_t b) {
    const std::int32_t v = t.i32(a);
    t.set32(a, t.i32(b));
    t.set32(b, v);
  };
  swap16(dm::PaperLength, dm::PaperWidth);
  swap16(dm::UserLength, dm::UserWidth);
  swap16(dm::ScaledXRes, dm::ScaledYRes);
  swap32(dm::ScaledHeight, dm::ScaledWidth);
  swap32(dm::OutWidth, dm::OutHeight);
  swap32(dm::DocWidth, dm::DocHeight);
  for (std::size_t set : {dm::OutMargins, dm::DocMargins}) {
    // The margins move a quarter turn clockwise, so 10, 20, 30, 40 become 40, 10, 20, 30.
    const std::int32_t l = t.i32(set), top = t.i32(set + 4), r = t.i32(set + 8), b = t.i32(set + 12);
    t.set32(set, b);
    t.set32(set + 4, l);
    t.set32(set + 8, top);
    t.set32(set + 12, r);
  }
  return 1;
}

}  // namespace propkit
