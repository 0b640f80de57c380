// The print-properties library as the engine binds it: loaded on first use
// under catalogue name 19, all eleven ordinals required; the engine calls only
// the option reader and the three information-structure entries.
#pragma once

#include "bindings/fln_handle.h"
#include "bindings/lazy_module.h"

namespace replaycore {

class DocPropModule : public LazyModule {
 public:
  // InvalidArg when the catalogue is missing.
  explicit DocPropModule(FlnHandle* catalogue);

  const char* Name() override;
  const WORD* Ordinals(WORD* count) override;

  // Each raises DocPropError on the library's failure value.
  int GetOption(HGLOBAL props, int id, int variant, void* buffer, int size);
  void* CreateStruct(HGLOBAL props, int kind);
  void GetStruct(HGLOBAL props, int kind, void* structure);
  void DestroyStruct(HGLOBAL props, int kind, void* structure);

  // Replay options read with variant 1.
  DWORD GetOutputType(HGLOBAL props);
  int GetGeometry(HGLOBAL props, void* geometry32);
  int GetPlacementCount(HGLOBAL props);
  int GetPlacements(HGLOBAL props, void* table, int size);
  DWORD GetPexEnable(HGLOBAL props);
  int GetPexParams(HGLOBAL props, void* params24);
  DWORD GetWatermarkEnable(HGLOBAL props);
  int GetWatermark(HGLOBAL props, void* record814);
  DWORD GetMirrorCode(HGLOBAL props);
  DWORD GetTurned(HGLOBAL props);

 private:
  DWORD OptionDword(HGLOBAL props, int id);
  FlnHandle* catalogue_;
};

}  // namespace replaycore
