#include "marks/mark_journal.h"

#include <algorithm>
#include <cstring>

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
  const LONG ox = LongField(placement_, 4), oy = LongField(placement_, 8);
  const LONG l = LongField(placement_, 28) - ox, t = LongField(placement_, 32) - oy;
  const LONG r = LongField(placement_, 36) - ox, b = LongField(placement_, 40) - oy;
  const DWORD left = platform::load_le32(placement_ + 44), top = platform::load_le32(placement_ + 48);
  const DWORD right = platform::load_le32(placement_ + 52), bottom = platform::load_le32(placement_ + 56);
  if (left) AddLine(left, true, ry, l, l + 1, t, b);
  if (top) AddLine(top, false, rx, l, r, t, t + 1);
  if (right) AddLine(right, true, ry, r - 1, r, t, b);
  if (bottom) AddLine(bottom, false, rx, l, r, b - 1, b);
}

// A line of one-dot rectangles across [x0, x1) x [y0, y1): solid, or dashed in
// dashes of a sixth of an inch along its length.
void MarkJournal::AddLine(DWORD type, bool vertical, LONG resolution, LONG x0, LONG x1, LONG y0, LONG y1) {
  if (type == 6) return;
  if (type != 1 && type != 2) throw OutOfRange();
  const LONG across_from = vertical ? x0 : y0, across_to = vertical ? x1 : y1;
  const LONG along_from = vertical ? y0 : x0, along_to = vertical ? y1 : x1;
  auto add = [&](LONG across, LONG from, LONG to, DWORD colour) {
    if (vertical) elements_.push_back(std::make_unique<RectangleElement>(across, from, across + 1, to, colour));
    else elements_.push_back(std::make_unique<RectangleElement>(from, across, to, across + 1, colour));
  };
  for (LONG across = across_from; across < across_to; ++across) {
    if (type == 1) {
      add(across, along_from, along_to, kBlack);
      continue;
    }
    // A resolution below 6 dpi would make dashes of no length and never end.
    const LONG dash = std::max<LONG>(1, resolution * 60 / 360);
    LONG p = along_from;
    while (p + 2 * dash < along_to) {
      add(across, p, p + dash, kBlack);
      add(across, p + dash, p + 2 * dash, kWhite);
      p += 2 * dash;
    }
    const LONG f = p + dash, g = p + 2 * dash;
    if (p < std::min(f, along_to)) add(across, p, std::min(f, along_to), kBlack);
    if (f < std::min(g, along_to)) add(across, f, std::min(g, along_to), kWhite);
  }
}

}  // namespace replaycore
