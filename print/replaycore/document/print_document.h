// A document printed through the command generator into the spool transport,
// one output page per copy of every sheet.
#pragma once

#include "document/document.h"
#include "output/doc_info.h"
#include "output/printer_output.h"

namespace replaycore {

class PrintDocument : public Document {
 public:
  PrintDocument(const DocInfoBlock& block, FlnHandle* catalogue, JobControl* control, HGLOBAL props,
                DocPropModule* binding, ObjectStore* store, const ReplayInitBlock* init, const char* printer_name,
                const SplOpenOptions* output_kind, SpoolTransport& transport = LibrarySpoolTransport());
  // Ends the output; SplError (after everything is released) when its last
  // data or the end of the spool document could not be written.
  void Finish();
  ~PrintDocument() override;

  void ResetDoc(HGLOBAL props, ObjectStore* store) override;
  int PrintSheet(Journal* const* journals, int n, const ReplaySheetInfo* sheet, BYTE* buffer,
                 DWORD buffer_size) override;

 private:
  void Setup(ObjectStore* store);
  void ReleaseAll() override;
  void Report(DWORD copy, DWORD copies, DWORD band, DWORD bands);

  DocInfo info_;
  std::unique_ptr<SpoolerOutput> output_;
};

}  // namespace replaycore
