// One print job of one printer: the printer's catalogue, the print-properties
// binding, the job's draw-object file and output kind, the job's journals and
// current document, and the job control another thread pauses, resumes and
// cancels the rendering through.
#pragma once

#include <memory>
#include <string>

#include "bindings/doc_prop_module.h"
#include "bindings/fln_handle.h"
#include "common/replaycore/replaycore.h"
#include "document/document.h"
#include "job/job_control.h"
#include "objects/object_store.h"
#include "pagepipe.h"

namespace replaycore {

class ReplayContext;

class ReplayJob {
 public:
  ReplayJob(ReplayContext* context, const char* printer_name, const ReplayJobParams* params);
  virtual ~ReplayJob();
  ReplayJob(const ReplayJob&) = delete;
  ReplayJob& operator=(const ReplayJob&) = delete;

  void Clear();
  void SetJob(int command) { control_.Set(command); }
  Journal* OpenJournal(const char* path);
  void CloseJournal(Journal* journal);
  // block: the repacked document-info block (20) or the preview block (12).
  void CreateDoc(const void* block, HGLOBAL props, const ReplayInitBlock* init);
  // Ends the current document; SplError when its output ended badly (the
  // document is gone either way).
  void CloseDoc();
  void ResetDoc(HGLOBAL props);
  int PrintSheet(Journal* const* journals, int n, const ReplaySheetInfo* sheet, BYTE* buffer, DWORD buffer_size);

  ReplayContext* context() const { return context_; }
  JobControl& control() { return control_; }

 private:
  ReplayContext* context_;
  std::string printer_name_;
  FlnHandle catalogue_;
  SplOpenOptions output_kind_{};
  DocPropModule binding_;
  ObjectStore objects_;
  JobControl control_;
  std::unique_ptr<Document> document_;
};

// The root object of the interface: a copy of the host's init block.
class ReplayContext {
 public:
  explicit ReplayContext(const ReplayInitBlock& init) : init_(init) {}
  virtual ~ReplayContext() = default;
  const ReplayInitBlock* init() const { return &init_; }
  // Jobs keep the context alive: released with jobs open, it lives until
  // the last of them closes.
  void AddJob() { ++jobs_; }
  bool RemoveJob() { return --jobs_ == 0 && released_; }
  bool Release() {
    released_ = true;
    return jobs_ == 0;
  }

 private:
  ReplayInitBlock init_;
  int jobs_ = 0;
  bool released_ = false;
};

}  // namespace replaycore
