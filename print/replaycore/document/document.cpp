/*
 * Supplies the steps that printing and previewing share: reading geometry and placements through
 * the property binding, choosing a print plan, and sorting a sheet's journals into per-band
 * element lists. A derived class fills plan_, placements_ and device_ in its own Setup, with the
 * plan and device in place before AttachDevice. For a sheet it calls BuildSheet once, ResetLists
 * before a pass over the bands, AdvanceLists after a band in step with the plan, and EndSheets
 * last.
 */
#include "document/document.h"

#include <cstdlib>

#include "plan/band_assignment.h"
#include "platform/byte_order.h"
#include "status/replay_exception.h"

namespace replaycore {

using namespace ReplayException;

Document::Document(FlnHandle* catalogue, JobControl* control, HGLOBAL props, DocPropModule* binding,
                   const ReplayInitBlock* init)
    : catalogue_(catalogue),
      control_(control),
      props_(props),
      binding_(binding),
      progress_(init ? init->host_module : nullptr, init ? init->host_context : nullptr) {}

Document::~Document() = default;

PageGeometry Document::ReadGeometry() {
  BYTE block[32] = {};
  binding_->GetGeometry(props_, block);
  return PageGeometry{platform::load_le32(block), platform::load_le32(block + 4), platform::load_le32(block + 8),
                      platform::load_le32(block + 12)};
}

std::unique_ptr<BandPlan> Document::CreatePrintPlan(DWORD output_type) {
  switch (output_type) {
    case 1: return std::make_unique<BandPlan24>();
    case 2: return std::make_unique<BandPlan8>();
    case 257: return std::make_unique<BandPlan24Plus8>();
    default: throw InvalidArg();
  }
}

// A negative count stands for its magnitude, so -3 loads three entries just as 3 does. Widening
// before abs keeps the smallest int from overflowing. Zero is refused, because Ready() reads an
// empty table as a document that is not set up.
void Document::LoadPlacements() {
  const int count = binding_->GetPlacementCount(props_);
  if (count == 0) throw OutOfRange();
  const std::size_t entries = static_cast<std::size_t>(std::abs(static_cast<long long>(count)));
  placements_.assign(entries * kPlacementEntrySize, 0);
  binding_->GetPlacements(props_, placements_.data(), static_cast<int>(placements_.size()));
}

// The device goes before the plan, because AttachDevice gave it a raw pointer to that plan.
void Document::ReleaseAll() {
  device_.reset();
  placements_.clear();
  plan_.reset();
}

DWORD Document::Copies(const ReplaySheetInfo* sheet) { return (sheet->flags & 1) ? sheet->copies : 1; }

// Without flag bit 2 the sheet starts at entry 0. The sum is 64-bit, so a large first_placement
// cannot wrap: in a table of 4, first 3 with n 2 gives 5 and is refused.
const BYTE* Document::FirstPlacement(const ReplaySheetInfo* sheet, int n) const {
  const std::uint64_t first = (sheet->flags & 2) ? sheet->first_placement : 0;
  const std::uint64_t entries = placements_.size() / kPlacementEntrySize;
  // Every page of the sheet needs its own entry.
  if (first + static_cast<std::uint64_t>(n) > entries) throw InvalidArg();
  return placements_.data() + first * kPlacementEntrySize;
}

void Document::BuildSheet(SheetLists& sheet, Journal* const* journals, int n, const BYTE* first, int flag,
                          BandClipRects* clip) {
  for (int p = 0; p < n; ++p) {
    // marks owns the journals; mark_pointers repeats them as plain Journal pointers, the form
    // AssignBands and RenderBand take.
    sheet.marks.push_back(std::make_unique<MarkJournal>(first + static_cast<std::size_t>(p) * kPlacementEntrySize));
    sheet.mark_pointers.push_back(sheet.marks.back().get());
  }
  for (int p = 0; p < n; ++p) journals[p]->SetupSheet(props_, binding_, flag);
  for (int p = 0; p < n; ++p) sheet.marks[static_cast<std::size_t>(p)]->SetupSheet(props_, binding_, flag);
  sheet.page_lists.assign(static_cast<std::size_t>(n), BandElementLists(plan_.get()));
  sheet.mark_lists.assign(static_cast<std::size_t>(n), BandElementLists(plan_.get()));
  AssignBands(sheet.page_lists.data(), journals, n, first, clip);
  AssignBands(sheet.mark_lists.data(), sheet.mark_pointers.data(), n, first, clip);
}

// The extra NextBand matches the plan_->Next() that follows plan_->Reset() in PrintSheet, so lists
// and plan start on the same band.
void Document::ResetLists(std::vector<BandElementLists>& lists) {
  for (auto& l : lists) {
    l.ResetBands();
    l.NextBand();
  }
}

void Document::AdvanceLists(std::vector<BandElementLists>& lists) {
  for (auto& l : lists) l.NextBand();
}

void Document::EndSheets(Journal* const* journals, int n) {
  for (int p = 0; p < n; ++p) journals[p]->EndSheet();
}

}  // namespace replaycore
