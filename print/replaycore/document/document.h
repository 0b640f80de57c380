// What a job renders sheets into: the print properties, the band plan, the
// page placement table, the render device and the host's progress callback.
// A print document sends every sheet through the command generator into the
// spool transport; a preview document renders one sheet into a caller's
// 24-bit picture.
#pragma once

#include <memory>
#include <vector>

#include "bindings/doc_prop_module.h"
#include "bindings/fln_handle.h"
#include "bindings/spm_progress.h"
#include "common/replaycore/replaycore.h"
#include "job/job_control.h"
#include "marks/mark_journal.h"
#include "objects/object_store.h"
#include "plan/band_element_lists.h"
#include "plan/band_plan.h"
#include "render/render_device.h"

namespace replaycore {

// The page geometry block of replay option 2: resolutions and page size.
struct PageGeometry {
  DWORD x_resolution, y_resolution, width, height;
};

class Document {
 public:
  virtual ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  virtual void ResetDoc(HGLOBAL props, ObjectStore* store) = 0;
  // 1 when the sheet was rendered, 0 when it was cancelled.
  virtual int PrintSheet(Journal* const* journals, int n, const ReplaySheetInfo* sheet, BYTE* buffer,
                         DWORD buffer_size) = 0;

 protected:
  Document(FlnHandle* catalogue, JobControl* control, HGLOBAL props, DocPropModule* binding,
           const ReplayInitBlock* init);

  PageGeometry ReadGeometry();
  static std::unique_ptr<BandPlan> CreatePrintPlan(DWORD output_type);
  void LoadPlacements();
  void AttachDevice(ObjectStore* store) { device_->Attach(store, plan_.get()); }
  virtual void ReleaseAll();

  static DWORD Copies(const ReplaySheetInfo* sheet);
  // The sheet's first placement entry; InvalidArg when its n pages run past the table.
  const BYTE* FirstPlacement(const ReplaySheetInfo* sheet, int n) const;

  // Per-sheet data: page lists and mark journals of the sheet's pages.
  struct SheetLists {
    std::vector<std::unique_ptr<MarkJournal>> marks;
    std::vector<Journal*> mark_pointers;
    std::vector<BandElementLists> page_lists, mark_lists;
  };
  void BuildSheet(SheetLists& sheet, Journal* const* journals, int n, const BYTE* first, int flag,
                  BandClipRects* clip);
  static void ResetLists(std::vector<BandElementLists>& lists);
  static void AdvanceLists(std::vector<BandElementLists>& lists);
  static void EndSheets(Journal* const* journals, int n);
  bool Ready() const { return plan_ && device_ && !placements_.empty(); }

  FlnHandle* catalogue_;
  JobControl* control_;
  HGLOBAL props_;
  DocPropModule* binding_;
  SpmProgress progress_;
  std::unique_ptr<BandPlan> plan_;
  std::vector<BYTE> placements_;
  std::unique_ptr<RenderDevice> device_;
};

}  // namespace replaycore
