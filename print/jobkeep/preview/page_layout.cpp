/*
 * Works out where a preview draws the paper, its frame and the page images. ReadSheetLayout first
 * copies a sheet's settings out of the job, and ComputePageInfo then calculates from that copy
 * alone. The calculation runs in a fixed order: borders, paper size, placement, mirroring, and
 * last the shift for continuous paper, since each step uses the paper size or rectangles left by
 * the one before.
 */
#include "preview/page_layout.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace jobkeep {

namespace {

struct LayoutEntry {
  LONG selected = 0;
  LONG x = 0;
  LONG y = 0;
  RECT image{};
  LONG width = 0;
  LONG height = 0;
};

// The bounds test uses the bytes really read, not the table's size, and memcpy avoids an unaligned
// read.
LONG LayoutWord(const SheetLayout& sheet, int entry, int offset) {
  const int at = entry * kPreviewLayoutEntrySize + offset;
  LONG value = 0;
  if (at + 4 <= sheet.layout_bytes) std::memcpy(&value, sheet.layout.data() + at, sizeof value);
  return value;
}

// An entry beyond the bytes read reads as zeros.
LayoutEntry ReadEntry(const SheetLayout& sheet, int entry) {
  LayoutEntry e;
  e.selected = LayoutWord(sheet, entry, 0);
  e.x = LayoutWord(sheet, entry, 4);
  e.y = LayoutWord(sheet, entry, 8);
  e.image = RECT{LayoutWord(sheet, entry, 12), LayoutWord(sheet, entry, 16), LayoutWord(sheet, entry, 20),
                 LayoutWord(sheet, entry, 24)};
  e.width = LayoutWord(sheet, entry, 76);
  e.height = LayoutWord(sheet, entry, 80);
  return e;
}

// Values come from print-properties files: sums wrap instead of overflowing.
using Dots = std::int64_t;
// The way through DWORD keeps the low 32 bits: 2147483647 + 1 becomes -2147483648.
LONG Wrap(Dots value) { return static_cast<LONG>(static_cast<DWORD>(value)); }
RECT MakeRect(Dots left, Dots top, Dots right, Dots bottom) {
  return RECT{Wrap(left), Wrap(top), Wrap(right), Wrap(bottom)};
}

bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

void FlipAcross(RECT& r, LONG paper_width) {
  // Unused slots are all zeros and must stay so; flipping them would move them to the right edge.
  // On paper 1000 wide, a rectangle from 100 to 300 lands at 700 to 900.
  if (IsEmpty(r)) return;
  const LONG left = Wrap(Dots{paper_width} - r.right);
  const LONG right = Wrap(Dots{paper_width} - r.left);
  r.left = left;
  r.right = right;
}

void Offset(RECT& r, Dots dx, Dots dy) { r = MakeRect(r.left + dx, r.top + dy, r.right + dx, r.bottom + dy); }

}  // namespace

SheetLayout ReadSheetLayout(PreviewJob& job, int sheet) {
  SheetLayout layout;
  job.GetMargins(sheet, &layout.margins);
  job.GetPrintableSize(sheet, &layout.printable);
  job.GetGeometryBlock(sheet, layout.geometry.data());
  layout.rotation = job.GetRotation(sheet);
  layout.auto_rotate = job.GetAutoRotate(sheet);
  layout.mirrored = job.IsMirrored(sheet) ? 1 : 0;
  layout.copy_document = job.IsCopyDocumentMode() != 0;
  const int read = job.GetLayoutTable(sheet, layout.layout.data(), kPreviewLayoutTableSize);
  // A negative result becomes 0, so each entry then reads as zeros.
  layout.layout_bytes = std::clamp(read, 0, kPreviewLayoutTableSize);
  return layout;
}

PREVIEWPAGEINFO ComputePageInfo(const SheetLayout& sheet, int page, int pages_per_sheet, int positions) {
  PREVIEWPAGEINFO info{};
  info.select = 1;
  const int tiles = std::max(positions, 1);
  const auto& g = sheet.geometry;
  Dots l = Wrap(Dots{sheet.margins.left} - static_cast<LONG>(g[10]));
  Dots t = Wrap(Dots{sheet.margins.top} - static_cast<LONG>(g[11]));
  Dots r = Wrap(Dots{sheet.margins.right} - static_cast<LONG>(g[12]));
  Dots b = Wrap(Dots{sheet.margins.bottom} - static_cast<LONG>(g[13]));
  const int rot = sheet.rotation;
  const int mirror = sheet.mirrored ? 1 : 0;
  // The borders trade sides before the paper size and the placements are taken from them.
  if (mirror) {
    if (rot == 0 || rot == 1) {
      std::swap(l, r);
    } else {
      std::swap(t, b);
    }
  }
  LONG paper_width = Wrap(sheet.printable.cx + l + r);
  LONG paper_height = Wrap(sheet.printable.cy + t + b);

  DWORD flags = 0;
  if (sheet.auto_rotate != 0) {
    const DWORD bit0 = (rot == 0 || rot == 1) ? 1 : 0;
    // Without mirroring, rotations 0, 1, 2 and 3 give flags 7, 5, 4 and 6; mirroring toggles bit
    // 1.
    const DWORD bit1 = (static_cast<DWORD>(rot) & 1) ^ bit0 ^ static_cast<DWORD>(mirror);
    flags = 0x4 | bit0 | (bit1 << 1);
  } else {
    const DWORD bit0 = (rot == 2 || rot == 3) ? 1 : 0;
    flags = bit0 | ((static_cast<DWORD>(rot) & 1) << 1);
  }
  info.flags = flags;
  info.page_frame = MakeRect(l, t, paper_width - r, paper_height - b);

  // Table positions count from the inner corner of the borders, so l and t are added to give paper
  // coordinates.
  auto place = [&](int slot, const LayoutEntry& e) {
    info.images[slot] = e.image;
    Offset(info.images[slot], l, t);
    info.placements[slot] = MakeRect(l + e.x, t + e.y, l + e.x + e.width, t + e.y + e.height);
  };
  if (tiles > 1) {
    // Pages count from 1 and reuse the entries in turn: with 4 tiles, page 6 takes entry 1. Only
    // this branch takes select from the table.
    const LayoutEntry e = ReadEntry(sheet, (page - 1) % tiles);
    info.select = static_cast<DWORD>(e.selected);
    place(0, e);
  } else if (pages_per_sheet > 1) {
    for (int j = 0; j < std::min(pages_per_sheet, 4); ++j) place(j, ReadEntry(sheet, j));
  } else {
    place(0, ReadEntry(sheet, 0));
  }

  // Must come before the continuous-paper step, which can replace paper_width, the width the
  // rectangles are flipped across.
  if (mirror) {
    FlipAcross(info.page_frame, paper_width);
    for (RECT& image : info.images) FlipAcross(image, paper_width);
    for (RECT& placement : info.placements) FlipAcross(placement, paper_width);
  }

  const DWORD continuous = g[14];
  if (continuous == 1 || continuous == 2) {
    // Keeps the size computed so far, before the code below may replace one dimension with the one
    // from the geometry block.
    info.roll_frame = RECT{0, 0, paper_width, paper_height};
    if (continuous == 1 && !sheet.copy_document) {
      Dots dx = 0;
      Dots dy = 0;
      if (rot == 2 || rot == 3) {
        const Dots d = Dots{static_cast<LONG>(g[9])} - paper_height;
        paper_height = static_cast<LONG>(g[9]);
        if (((rot & 1) != 0) == (mirror != 0)) dy = d;
      } else {
        // The difference is taken before the width is replaced. With a computed width of 2000 and
        // g[8] at 3000, rotation 1 shifts the frames right by 1000, while rotation 0 leaves them
        // in place.
        const Dots d = Dots{static_cast<LONG>(g[8])} - paper_width;
        paper_width = static_cast<LONG>(g[8]);
        if (rot == 1) dx = d;
      }
      if (dx != 0 || dy != 0) {
        Offset(info.page_frame, dx, dy);
        Offset(info.roll_frame, dx, dy);
        Offset(info.images[0], dx, dy);
        Offset(info.placements[0], dx, dy);
      }
    }
  }
  info.paper_width = static_cast<DWORD>(paper_width);
  info.paper_height = static_cast<DWORD>(paper_height);
  return info;
}

}  // namespace jobkeep
