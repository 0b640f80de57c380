#include "marks/mark_journal.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "bindings/doc_prop_module.h"
#include "platform/byte_order.h"
#include "status/replay_exception.h"

namespace replaycore {

using namespace ReplayException;

namespace {

constexpr DWORD kBlack = 0x000000;
constexpr DWORD kWhite = 0xFFFFFF;
constexpr std::size_t kPathOffset = 286;
constexpr std::size_t kPathField = 268;

}  // namespace

MarkJournal::MarkJournal(const BYTE* placement) : Journal(nullptr), placement_(placement) {}

MarkJournal::~MarkJournal() {
  try {
    EndSheet();
  } catch (...) {
  }
}

MarkElement& MarkJournal::At(DWORD index) {
  if (index >= elements_.size()) throw InvalidArg();
  return *elements_[index];
}

WORD MarkJournal::Kind(DWORD index) { return At(index).Kind(); }
void MarkJournal::Bounds(DWORD index, RECT& rect) { rect = At(index).Bounds(); }
LONG MarkJournal::Lock(DWORD index) { return At(index).Lock(); }
void MarkJournal::Unlock(DWORD index) { At(index).Unlock(); }
const void* MarkJournal::Get(DWORD index, int& kind) { return At(index).Get(kind); }

void MarkJournal::UnlockAll() {
  for (auto& element : elements_) element->Unlock();
}

void MarkJournal::EndSheet() {
  elements_.clear();
  if (watermark_file_) watermark_file_->Close();
  watermark_file_.reset();
}

void MarkJournal::SetupSheet(void* props, DocPropModule* module, int flag) {
  HGLOBAL handle = static_cast<HGLOBAL>(props);
  BYTE record[WatermarkElement::kRecordSize] = {};
  const bool watermark = flag == 0 && module->GetWatermarkEnable(handle) != 0;
  if (watermark) module->GetWatermark(handle, record);
  BYTE geometry[32] = {};
  module->GetGeometry(handle, geometry);
  AddMarks(geometry, watermark ? record : nullptr);
}

void MarkJournal::AddMarks(const BYTE* geometry, const BYTE* watermark_record) {
  if (watermark_record) {
    // The picture's path must end inside its field.
    const BYTE* path = watermark_record + kPathOffset;
    if (!std::memchr(path, 0, kPathField)) throw OutOfRange();
    auto file = std::make_unique<BmpFile>();
    file->OpenBmp(reinterpret_cast<const char*>(path));
    elements_.push_back(std::make_unique<WatermarkElement>(placement_, watermark_record, file.get()));
    watermark_file_ = std::move(file);
  }
  const LONG rx = LongField(geometry, 0), ry = LongField(geometry, 4);
  // The page rectangle comes from the journal: it is taken wide, and lines
  // whose edges fall outside the coordinate range are refused.
  const std::int64_t ox = LongField(placement_, 4), oy = LongField(placement_, 8);
  const std::int64_t l = LongField(placement_, 28) - ox, t = LongField(placement_, 32) - oy;
  const std::int64_t r = LongField(placement_, 36) - ox, b = LongField(placement_, 40) - oy;
  for (const std::int64_t edge : {l, t, r, b})
    if (edge <= std::numeric_limits<LONG>::min() || edge >= std::numeric_limits<LONG>::max()) throw OutOfRange();
  const DWORD left = platform::load_le32(placement_ + 44), top = platform::load_le32(placement_ + 48);
  const DWORD right = platform::load_le32(placement_ + 52), bottom = platform::load_le32(placement_ + 56);
  if (left) AddLine(left, true, ry, l, l + 1, t, b);
  if (top) AddLine(top, false, rx, l, r, t, t + 1);
  if (right) AddLine(right, true, ry, r - 1, r, t, b);
  if (bottom) AddLine(bottom, false, rx, l, r, b - 1, b);
}

// A line of one-dot rectangles across [x0, x1) x [y0, y1): solid, or dashed in
// dashes of a sixth of an inch along its length.
void MarkJournal::AddLine(DWORD type, bool vertical, LONG resolution, std::int64_t x0, std::int64_t x1, std::int64_t y0,
                          std::int64_t y1) {
  if (type == 6) return;
  if (type != 1 && type != 2) throw OutOfRange();
  // Edges stay inside the coordinate range (the caller checks them), so every
  // rectangle's edges fit; the dash arithmetic is done wide.
  const std::int64_t across_from = vertical ? x0 : y0, across_to = vertical ? x1 : y1;
  const std::int64_t along_from = vertical ? y0 : x0, along_to = vertical ? y1 : x1;
  auto add = [&](std::int64_t across, std::int64_t from, std::int64_t to, DWORD colour) {
    const LONG a = static_cast<LONG>(across), f = static_cast<LONG>(from), t = static_cast<LONG>(to);
    if (vertical) elements_.push_back(std::make_unique<RectangleElement>(a, f, a + 1, t, colour));
    else elements_.push_back(std::make_unique<RectangleElement>(f, a, t, a + 1, colour));
  };
  for (std::int64_t across = across_from; across < across_to; ++across) {
    if (type == 1) {
      add(across, along_from, along_to, kBlack);
      continue;
    }
    // A resolution below 6 dpi would make dashes of no length and never end.
    const std::int64_t dash = std::max<std::int64_t>(1, std::int64_t{resolution} * 60 / 360);
    std::int64_t p = along_from;
    while (p + 2 * dash < along_to) {
      add(across, p, p + dash, kBlack);
      add(across, p + dash, p + 2 * dash, kWhite);
      p += 2 * dash;
    }
    const std::int64_t f = p + dash, g = p + 2 * dash;
    if (p < std::min(f, along_to)) add(across, p, std::min(f, along_to), kBlack);
    if (f < std::min(g, along_to)) add(across, f, std::min(g, along_to), kWhite);
  }
}

}  // namespace replaycore
