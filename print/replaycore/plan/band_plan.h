// Cuts a sheet into bands small enough for a fixed memory budget, in one of
// four directions, and maps rectangles of the sheet to the bands they touch.
//   0: horizontal strips, band 0 at the top, the remainder band last;
//   1: the same strips numbered from the bottom (band 0 holds the remainder);
//   2: vertical strips, band 0 at the left, the remainder band last;
//   3: the same strips numbered from the right (band 0 holds the remainder).
#pragma once

#include <cstdint>

#include "platform/records.h"
#include "platform/win_types.h"

namespace replaycore {

struct Extent {
  DWORD x;  // width, or horizontal resolution
  DWORD y;  // height, or vertical resolution
};

struct BandRange {
  int first;
  int last;
};

class BandPlan {
 public:
  BandPlan();
  virtual ~BandPlan() = default;

  // OutOfRange when no band fits the budget or the page is empty.
  virtual void Setup(int orientation, const Extent& size, const Extent& source, const Extent& target);

  // Band counts and extents of the remainder band; InvalidArg above orientation 3.
  static int BandCount(int orientation, const Extent& size, const RECT& band);
  static int LastBandExtent(int orientation, const Extent& size, const RECT& band, int count);

  // All zero outside 0 .. count - 1.
  RECT BandRect(int index) const;
  void Reset();
  void Next();
  // The bands an element's rectangle (source units) touches; (-1, -1) for an
  // empty rectangle. Not limited to the plan's bands.
  BandRange RectToBands(const RECT& rect) const;

  int orientation() const { return orientation_; }
  int count() const { return count_; }
  int current() const { return current_; }
  const RECT& current_rect() const { return current_rect_; }
  const RECT& band_size() const { return band_size_; }
  int remainder() const { return remainder_; }
  const Extent& source() const { return source_; }
  const Extent& target() const { return target_; }

 protected:
  // The band size rectangle for this variant; InvalidArg above orientation 3,
  // OutOfRange when nothing fits.
  virtual RECT ComputeBandSize(int orientation, const Extent& size) const = 0;

 private:
  int orientation_ = 0;
  RECT band_size_{};
  int count_ = 0;
  int remainder_ = 0;
  Extent source_{1, 1}, target_{1, 1};
  int current_ = -1;
  RECT current_rect_{};
};

// The sized variants: bytes per pixel of all planes together (P), a fixed
// part of F/P lines, and the bits per pixel of the widest plane.
struct BandBudget {
  DWORD plane_bits_all;    // P
  DWORD fixed_lines_01;    // F for orientations 0 and 1
  DWORD fixed_lines_23;    // F for orientations 2 and 3
  DWORD bits;              // c
  DWORD row_multiplier;    // d
};

// Lines of a band before rounding: what fits the budget beside the fixed part.
DWORD BudgetLines(DWORD budget, DWORD reserve, DWORD p, DWORD f, DWORD c, DWORD d, DWORD extent);

// The budget rule: per-line bytes and a fixed part within 512 KB less a
// 128 KB reserve, lines rounded up to a multiple of 32.
RECT ComputeBudgetBandSize(DWORD budget, DWORD reserve, DWORD p, DWORD f, DWORD c, DWORD d, int orientation,
                           const Extent& size);

class SizedBandPlan : public BandPlan {
 public:
  explicit SizedBandPlan(const BandBudget& budget) : budget_(budget) {}

 protected:
  RECT ComputeBandSize(int orientation, const Extent& size) const override;

 private:
  BandBudget budget_;
};

// Output type 1 (24-bit colour), 257 (colour and tag plane), 2 (8-bit grey).
class BandPlan24 : public SizedBandPlan {
 public:
  BandPlan24() : SizedBandPlan({24, 4, 28, 24, 1}) {}
};
class BandPlan24Plus8 : public SizedBandPlan {
 public:
  BandPlan24Plus8() : SizedBandPlan({32, 4, 28, 24, 1}) {}
};
class BandPlan8 : public SizedBandPlan {
 public:
  BandPlan8() : SizedBandPlan({8, 1, 9, 8, 1}) {}
};
// The preview: bands of 32 rows or columns.
class BandPlanFixed32 : public BandPlan {
 protected:
  RECT ComputeBandSize(int orientation, const Extent& size) const override;
};

}  // namespace replaycore
