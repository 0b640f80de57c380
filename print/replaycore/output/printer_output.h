// A print document's output: the command generator's connection
// (PrinterOutput), whose printer data comes back through the write callback
// and goes into a spool transport printer handle (SpoolerOutput).
#pragma once

#include <memory>

#include "bindings/doc_prop_module.h"
#include "bindings/fln_handle.h"
#include "bindings/vorn_init_block.h"
#include "bindings/vorn_module.h"
#include "common/replaycore/replaycore.h"
#include "output/doc_info.h"
#include "output/spool_transport.h"

namespace replaycore {

class Output {
 public:
  virtual ~Output() = default;
  virtual void StartDoc(const char* printer_name, const DocInfo* info, HGLOBAL props, DocPropModule* binding,
                        const SplOpenOptions* output_kind) = 0;
  virtual void EndDoc() = 0;
  virtual void ResetDoc(HGLOBAL props) = 0;
  virtual void StartPage(HGLOBAL props) = 0;
  virtual void EndPage() = 0;
  virtual void AbortPage() = 0;
  virtual void Band(const VornRect* dirty, const VornPlane* plane0, const VornPlane* plane1,
                    const VornRect* band) = 0;
  virtual void Write(const void* data, DWORD count) = 0;
  virtual DWORD BytesThisPage() const = 0;
};

class PrinterOutput : public Output {
 public:
  explicit PrinterOutput(FlnHandle* catalogue) : catalogue_(catalogue) {}
  ~PrinterOutput() override;

  void StartDoc(const char* printer_name, const DocInfo* info, HGLOBAL props, DocPropModule* binding,
                const SplOpenOptions* output_kind) override;
  // Closes the generator; SplError (after everything is released) when its
  // final printer data could not be written.
  void EndDoc() override;
  void ResetDoc(HGLOBAL props) override;
  void StartPage(HGLOBAL props) override;
  // The generator's own result is ignored; a write that failed on the page is
  // a failure of the page (SplError).
  void EndPage() override;
  void AbortPage() override;
  void Band(const VornRect* dirty, const VornPlane* plane0, const VornPlane* plane1, const VornRect* band) override;
  void Write(const void* data, DWORD count) override;
  DWORD BytesThisPage() const override { return bytes_; }
  virtual void Cleanup();

 protected:
  void CountWritten(DWORD count) { bytes_ += count; }
  void NoteWriteFailure() { write_failed_ = true; }
  bool TakeWriteFailure() {
    bool failed = write_failed_;
    write_failed_ = false;
    return failed;
  }
  void EndPageWith(DWORD cancelled);

 private:
  FlnHandle* catalogue_;
  DocPropModule* binding_ = nullptr;
  std::unique_ptr<VornModule> generator_;
  std::unique_ptr<VornInitBlock> init_block_;
  VornHandle handle_ = nullptr;
  DWORD bytes_ = 0;
  bool write_failed_ = false;
};

class SpoolerOutput : public PrinterOutput {
 public:
  SpoolerOutput(FlnHandle* catalogue, SpoolTransport& transport = LibrarySpoolTransport())
      : PrinterOutput(catalogue), transport_(transport) {}
  ~SpoolerOutput() override;

  void StartDoc(const char* printer_name, const DocInfo* info, HGLOBAL props, DocPropModule* binding,
                const SplOpenOptions* output_kind) override;
  // Ends the generator and the spool document; everything is released, then
  // SplError when the final data or the end of the spool document failed.
  void EndDoc() override;
  void Write(const void* data, DWORD count) override;
  void Cleanup() override;

 private:
  SpoolTransport& transport_;
  HANDLE printer_ = nullptr;
};

}  // namespace replaycore
