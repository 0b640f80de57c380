// The printer-command generator as the engine binds it: loaded on first use
// under catalogue name 21; any nonzero result of an entry raises VornError.
#pragma once

#include "bindings/fln_handle.h"
#include "bindings/lazy_module.h"
#include "common/replaycore/replaycore.h"

namespace replaycore {

class VornModule : public LazyModule {
 public:
  explicit VornModule(FlnHandle* catalogue);

  const char* Name() override;
  const WORD* Ordinals(WORD* count) override;

  void Open(VornHandle* handle, void* job_info, const ::VornInitBlock* init);
  void StartPage(VornHandle handle, void* page_info);
  void Band(VornHandle handle, const VornRect* dirty, const VornPlane* plane0, const VornPlane* plane1,
            const VornRect* band);
  void Close(VornHandle handle);
  void Reset(VornHandle* handle, void* job_info, const ::VornInitBlock* init);
  void EndPage(VornHandle handle, const VornPageEnd* end);

 private:
  FlnHandle* catalogue_;
};

}  // namespace replaycore
