/*
 * Prints sheets by rendering them in bands and passing the bands to a SpoolerOutput, which the
 * constructor starts and Finish or the destructor ends. Setup derives the plan, placements and
 * device from the current properties; ResetDoc runs it again with new ones while the spool
 * document stays open. PrintSheet builds the element lists once, then rewinds them and renders all
 * bands anew for each copy. A page that is cancelled or fails is closed with AbortPage in place of
 * EndPage.
 */
#include "document/print_document.h"

#include "plan/band_assignment.h"
#include "status/replay_exception.h"

namespace replaycore {

using namespace ReplayException;

namespace {

// Accepts the same types as CreatePrintPlan, because Setup picks both the plan and the device from
// one type value.
std::unique_ptr<RenderDevice> CreatePrintDevice(DWORD output_type) {
  switch (output_type) {
    case 1: return std::make_unique<PrintDevice24>();
    case 2: return std::make_unique<PrintDevice8>();
    case 257: return std::make_unique<PrintDevice24Plus8>();
    default: throw InvalidArg();
  }
}

}  // namespace

PrintDocument::PrintDocument(const DocInfoBlock& block, FlnHandle* catalogue, JobControl* control, HGLOBAL props,
                             DocPropModule* binding, ObjectStore* store, const ReplayInitBlock* init,
                             const char* printer_name, const SplOpenOptions* output_kind, SpoolTransport& transport)
    : Document(catalogue, control, props, binding, init) {
  output_ = std::make_unique<SpoolerOutput>(catalogue, transport);
  try {
    // StartDoc comes last, so a failure in Setup leaves no spool document started.
    Setup(store);
    info_.Fill(block, nullptr, nullptr, nullptr, block.flags);
    output_->StartDoc(printer_name, &info_, props_, binding_, output_kind);
  } catch (...) {
    ReleaseAll();
    throw;
  }
}

// An exception must not leave a destructor, so an error from ending the document is dropped here.
// A caller that wants it calls Finish first, which turns this call into a no-op.
PrintDocument::~PrintDocument() {
  try {
    Finish();
  } catch (...) {
  }
  ReleaseAll();
}

void PrintDocument::Finish() {
  if (!output_) return;
  // Moving the output to a local first leaves output_ null even if EndDoc throws: the output is
  // destroyed on the way out and a second Finish returns at once.
  std::unique_ptr<SpoolerOutput> output = std::move(output_);
  output->EndDoc();
}

void PrintDocument::ReleaseAll() {
  output_.reset();
  Document::ReleaseAll();
}

void PrintDocument::Setup(ObjectStore* store) {
  try {
    const DWORD type = binding_->GetOutputType(props_);
    const PageGeometry g = ReadGeometry();
    plan_ = CreatePrintPlan(type);
    // Turning sets the value 2 and the mirror test flips the value 1: an unturned page with mirror
    // code 3 gives 1, a turned page with code 2 gives 3.
    int orientation = binding_->GetTurned(props_) ? 2 : 0;
    // Mirror codes 2 and 3 produce the bands in the reverse order.
    if (binding_->GetMirrorCode(props_) & 2) orientation ^= 1;
    const Extent resolution{g.x_resolution, g.y_resolution};
    plan_->Setup(orientation, {g.width, g.height}, resolution, resolution);
    LoadPlacements();
    device_ = CreatePrintDevice(type);
    AttachDevice(store);
  } catch (...) {
    // Only the base parts are released, since ResetDoc still needs output_ to end the spool
    // document after a failed Setup.
    Document::ReleaseAll();
    throw;
  }
}

void PrintDocument::ResetDoc(HGLOBAL props, ObjectStore* store) {
  // The base version is named on purpose: the override would also destroy output_ and with it the
  // open document.
  Document::ReleaseAll();
  props_ = props;
  try {
    Setup(store);
    if (!output_) throw InvalidArg();
    output_->ResetDoc(props_);
  } catch (...) {
    // A failed reset is final. EndDoc is tried, its own error is dropped so that the first one
    // reaches the caller, and later PrintSheet calls are refused.
    if (output_) {
      try {
        output_->EndDoc();
      } catch (...) {
      }
    }
    ReleaseAll();
    throw;
  }
}

void PrintDocument::Report(DWORD copy, DWORD copies, DWORD band, DWORD bands) {
  const ProgressPair c{copy, copies}, b{band, bands};
  progress_.Report(&c, &b, output_->BytesThisPage());
}

int PrintDocument::PrintSheet(Journal* const* journals, int n, const ReplaySheetInfo* sheet, BYTE*, DWORD) {
  if (!journals || n < 1 || !sheet) throw InvalidArg();
  // A document whose reset failed has nothing to print with.
  if (!Ready() || !output_) throw InvalidArg();
  const DWORD copies = Copies(sheet);
  const DWORD bands = static_cast<DWORD>(plan_->count());
  const BYTE* first = FirstPlacement(sheet, n);
  {
    // Sent directly with a byte count of 0, because no page of this sheet has been started yet.
    const ProgressPair c{0, copies}, b{0, bands};
    progress_.Report(&c, &b, 0);
  }
  SheetLists lists;
  BandClipRects clip(plan_.get());
  BuildSheet(lists, journals, n, first, 0, &clip);

  // Stride and bits are fetched once for all copies, so the device must keep its surfaces in place
  // from band to band.
  VornPlane planes[2] = {{device_->SurfaceStride(0), device_->SurfaceBits(0)},
                         {device_->SurfaceStride(1), device_->SurfaceBits(1)}};
  const VornPlane* plane1 = device_->SurfaceHeader(1) ? &planes[1] : nullptr;
  int result = 1;
  DWORD copy = 0;
  for (; copy < copies; ++copy) {
    ResetLists(lists.page_lists);
    ResetLists(lists.mark_lists);
    output_->StartPage(props_);
    plan_->Reset();
    plan_->Next();
    DWORD band = 0;
    bool cancelled = false;
    try {
      while (plan_->current() < static_cast<int>(bands)) {
        Report(copy, copies, band, bands);
        if (control_->Wait() == JobControl::kCancelled) {
          cancelled = true;
          break;
        }
        device_->ClearBand();
        device_->RenderBand(journals, lists.page_lists.data(), n, first);
        device_->RenderBand(lists.mark_pointers.data(), lists.mark_lists.data(), n, first);
        const RECT& current = plan_->current_rect();
        // The clip rectangle is in page coordinates and becomes relative to the band: top 140 and
        // bottom 180 in a band starting at 128 turn into 12 and 52. An empty one is not shifted,
        // as zeros less 128 would become huge DWORD values.
        RECT d = clip.GetBandRect(plan_->current());
        if (!IsEmptyRect(d)) {
          d.left -= current.left;
          d.right -= current.left;
          d.top -= current.top;
          d.bottom -= current.top;
        }
        const VornRect dirty{static_cast<DWORD>(d.left), static_cast<DWORD>(d.top), static_cast<DWORD>(d.right),
                             static_cast<DWORD>(d.bottom)};
        const VornRect band_rect{static_cast<DWORD>(current.left), static_cast<DWORD>(current.top),
                                 static_cast<DWORD>(current.right), static_cast<DWORD>(current.bottom)};
        output_->Band(&dirty, &planes[0], plane1, &band_rect);
        plan_->Next();
        AdvanceLists(lists.page_lists);
        AdvanceLists(lists.mark_lists);
        ++band;
      }
    } catch (...) {
      // A second failure while aborting must not replace the exception being rethrown.
      try {
        output_->AbortPage();
      } catch (...) {
      }
      throw;
    }
    // The second Wait catches a cancel that arrives after the last band, while the page can still
    // be aborted.
    if (cancelled || control_->Wait() == JobControl::kCancelled) {
      output_->AbortPage();
      Report(copy, copies, band, bands);
      result = 0;
      break;
    }
    output_->EndPage();
    Report(copy, copies, band, bands);
  }
  // After a full run copy equals copies; after a cancel it is the index of the copy that was
  // broken off.
  Report(copy, copies, 0, bands);
  EndSheets(journals, n);
  EndSheets(lists.mark_pointers.data(), n);
  return result;
}

}  // namespace replaycore
