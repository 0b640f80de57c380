/*
 * Computes how thick a band may be, cuts the sheet into such bands and steps through them. Setup
 * asks the variant's ComputeBandSize for the thickness and derives the count and the remainder;
 * BandRect and RectToBands then work from these stored values, one from band to rectangle and the
 * other from rectangle to bands. Setup has to come before Next, and it rewinds the plan to before
 * band 0.
 */
#include "plan/band_plan.h"

#include "platform/mul_div.h"
#include "status/replay_exception.h"

namespace replaycore {

using namespace ReplayException;

namespace {

constexpr DWORD kBudget = 0x80000;
constexpr DWORD kReserve = 0x20000;

bool Horizontal(int orientation) { return orientation == 0 || orientation == 1; }

void CheckOrientation(int orientation) {
  if (orientation < 0 || orientation > 3) throw InvalidArg();
}

}  // namespace

DWORD BudgetLines(DWORD budget, DWORD reserve, DWORD p, DWORD f, DWORD c, DWORD d, DWORD extent) {
  c &= 0xFFFF;
  d &= 0xFFFF;
  // An empty page has no lines to size.
  if (extent == 0 || c == 0 || d == 0) throw OutOfRange();
  const DWORD row = 4 * d * ((c * extent + 31) / 32);
  const DWORD fixed = row * f / (c * d);
  const DWORD per = row * p / (c * d);
  // The subtraction below is unsigned, so a budget that does not exceed the fixed part and reserve
  // must be refused first.
  if (per == 0 || budget <= fixed + reserve) throw OutOfRange();
  const DWORD lines = (budget - fixed - reserve - 1) / per + 1;
  if (static_cast<std::int32_t>(lines) <= 0) throw OutOfRange();
  return lines;
}

RECT ComputeBudgetBandSize(DWORD budget, DWORD reserve, DWORD p, DWORD f, DWORD c, DWORD d, int orientation,
                           const Extent& size) {
  CheckOrientation(orientation);
  const DWORD lines = BudgetLines(budget, reserve, p, f, c, d, Horizontal(orientation) ? size.x : size.y);
  // Rounding goes up, so 28 lines become 32 and the band may take some of the reserve.
  const LONG band = static_cast<LONG>(((lines + 31) / 32) * 32);
  if (Horizontal(orientation)) return RECT{0, 0, static_cast<LONG>(size.x), band};
  return RECT{0, 0, band, static_cast<LONG>(size.y)};
}

RECT SizedBandPlan::ComputeBandSize(int orientation, const Extent& size) const {
  const DWORD f = Horizontal(orientation) ? budget_.fixed_lines_01 : budget_.fixed_lines_23;
  return ComputeBudgetBandSize(kBudget, kReserve, budget_.plane_bits_all, f, budget_.bits, budget_.row_multiplier,
                               orientation, size);
}

RECT BandPlanFixed32::ComputeBandSize(int orientation, const Extent& size) const {
  CheckOrientation(orientation);
  if (Horizontal(orientation)) return RECT{0, 0, static_cast<LONG>(size.x), 32};
  return RECT{0, 0, 32, static_cast<LONG>(size.y)};
}

BandPlan::BandPlan() { Reset(); }

void BandPlan::Setup(int orientation, const Extent& size, const Extent& source, const Extent& target) {
  const RECT band = ComputeBandSize(orientation, size);
  const int count = BandCount(orientation, size, band);
  if (count <= 0) throw OutOfRange();
  const int remainder = LastBandExtent(orientation, size, band, count);
  if (remainder <= 0) throw OutOfRange();
  // Resolutions of 0 would divide by zero in every mapping.
  if (!source.x || !source.y || !target.x || !target.y) throw OutOfRange();
  // Members are assigned only after every check has passed, so a Setup that throws leaves the
  // former plan in place.
  orientation_ = orientation;
  band_size_ = band;
  count_ = count;
  remainder_ = remainder;
  source_ = source;
  target_ = target;
  Reset();
}

int BandPlan::BandCount(int orientation, const Extent& size, const RECT& band) {
  CheckOrientation(orientation);
  const std::int64_t step = Horizontal(orientation) ? band.bottom - band.top : band.right - band.left;
  const std::int64_t extent = Horizontal(orientation) ? size.y : size.x;
  if (step <= 0) return 0;
  // Rounds up: extent 100 with step 32 gives 99 / 32 + 1 = 4 bands, and LastBandExtent gives 100 -
  // 3 * 32 = 4. Extent 0 with step 32 still gives 1, because -1 / 32 truncates to 0; Setup then
  // refuses the plan for its remainder of 0.
  return static_cast<int>((extent - 1) / step + 1);
}

int BandPlan::LastBandExtent(int orientation, const Extent& size, const RECT& band, int count) {
  CheckOrientation(orientation);
  const std::int64_t step = Horizontal(orientation) ? band.bottom - band.top : band.right - band.left;
  const std::int64_t extent = Horizontal(orientation) ? size.y : size.x;
  return static_cast<int>(extent - (static_cast<std::int64_t>(count) - 1) * step);
}

RECT BandPlan::BandRect(int i) const {
  if (i < 0 || i >= count_) return RECT{};
  const LONG h = band_size_.bottom - band_size_.top;
  const LONG w = band_size_.right - band_size_.left;
  const bool last = i == count_ - 1;
  switch (orientation_) {
    case 0:
      return RECT{band_size_.left, i * h, band_size_.right, i * h + (last ? remainder_ : h)};
    case 1: {
      // Strips still lie on multiples of h from the top, so the short one is at the bottom. With 4
      // bands of 32 and remainder 4, band 0 is 96..100 and band 3 is 0..32.
      const LONG top = (count_ - 1 - i) * h;
      return RECT{band_size_.left, top, band_size_.right, top + (i == 0 ? remainder_ : h)};
    }
    case 2:
      return RECT{i * w, band_size_.top, i * w + (last ? remainder_ : w), band_size_.bottom};
    case 3: {
      const LONG left = (count_ - 1 - i) * w;
      return RECT{left, band_size_.top, left + (i == 0 ? remainder_ : w), band_size_.bottom};
    }
  }
  throw OutOfRange();
}

void BandPlan::Reset() {
  current_ = -1;
  current_rect_ = RECT{};
}

void BandPlan::Next() {
  // Stops one past the last band, where BandRect yields the zero rectangle.
  if (current_ < count_) ++current_;
  current_rect_ = BandRect(current_);
}

BandRange BandPlan::RectToBands(const RECT& rect) const {
  if (rect.left >= rect.right || rect.top >= rect.bottom) return {-1, -1};
  if (orientation_ < 0 || orientation_ > 3) throw OutOfRange();
  auto scale_y = [&](LONG y) {
    return MulDiv(y, static_cast<int>(target_.y), static_cast<int>(source_.y));
  };
  auto scale_x = [&](LONG x) {
    return MulDiv(x, static_cast<int>(target_.x), static_cast<int>(source_.x));
  };
  const LONG h = band_size_.bottom - band_size_.top;
  const LONG w = band_size_.right - band_size_.left;
  if (h <= 0 || w <= 0) return {-1, -1};  // a plan never set up has no bands
  // Right and bottom are exclusive, hence the - 1. At equal resolutions with h 32, rows 40 to 97
  // touch strips 40 / 32 = 1 to 96 / 32 = 3. Numbered from the far side the ends swap: with 4
  // bands the same rows give bands 0 to 2.
  switch (orientation_) {
    case 0:
      return {scale_y(rect.top) / h, scale_y(rect.bottom - 1) / h};
    case 1:
      return {count_ - scale_y(rect.bottom - 1) / h - 1, count_ - scale_y(rect.top) / h - 1};
    case 2:
      return {scale_x(rect.left) / w, scale_x(rect.right - 1) / w};
    default:
      return {count_ - scale_x(rect.right - 1) / w - 1, count_ - scale_x(rect.left) / w - 1};
  }
}

}  // namespace replaycore
