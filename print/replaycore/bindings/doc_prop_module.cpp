/*
 * Turns raw entries of the print-properties library into typed calls and its failure values into
 * DocPropError. A call goes through Proc, which loads the library if needed, so loading errors can
 * come out of any of these calls too. The named option readers all end in GetOption, either
 * directly with a caller's buffer or through OptionDword for single values.
 */
#include "bindings/doc_prop_module.h"

#include "platform/modules.h"
#include "status/replay_exception.h"
#include "textcat.h"

namespace replaycore {

using namespace ReplayException;

namespace {

constexpr WORD kDocPropOrdinals[] = {200, 201, 202, 203, 204, 205, 206, 207, 220, 221, 222};
// These are positions in kDocPropOrdinals, not ordinals: 4 selects 204, and 8, 9 and 10 select
// 220, 221 and 222. Inserting or reordering ordinals means changing them as well.
enum ProcIndex : WORD { kGetReplayOption = 4, kCreateStruct = 8, kGetStruct = 9, kDestroyStruct = 10 };

using GetOptionFn = int (*)(HGLOBAL, int, int, void*, int);
using CreateStructFn = void* (*)(HGLOBAL, int);
using StructFn = BOOL (*)(HGLOBAL, int, void*);

}  // namespace

// The catalogue is borrowed and read again at each load, so it must outlive this object.
DocPropModule::DocPropModule(FlnHandle* catalogue) : catalogue_(catalogue) {
  if (!catalogue) throw InvalidArg();
}

const char* DocPropModule::Name() { return catalogue_->GetString(FLNID_PRINTPROPS); }

const WORD* DocPropModule::Ordinals(WORD* count) {
  *count = static_cast<WORD>(std::size(kDocPropOrdinals));
  return kDocPropOrdinals;
}

int DocPropModule::GetOption(HGLOBAL props, int id, int variant, void* buffer, int size) {
  int result = platform::EntryAs<GetOptionFn>(Proc(kGetReplayOption))(props, id, variant, buffer, size);
  // Only -1 is a failure; other results, 0 included, go back to the caller.
  if (result == -1) throw DocPropError();
  return result;
}

void* DocPropModule::CreateStruct(HGLOBAL props, int kind) {
  void* structure = platform::EntryAs<CreateStructFn>(Proc(kCreateStruct))(props, kind);
  if (!structure) throw DocPropError();
  return structure;
}

void DocPropModule::GetStruct(HGLOBAL props, int kind, void* structure) {
  if (!platform::EntryAs<StructFn>(Proc(kGetStruct))(props, kind, structure)) throw DocPropError();
}

void DocPropModule::DestroyStruct(HGLOBAL props, int kind, void* structure) {
  if (!platform::EntryAs<StructFn>(Proc(kDestroyStruct))(props, kind, structure)) throw DocPropError();
}

DWORD DocPropModule::OptionDword(HGLOBAL props, int id) {
  // Starts at 0, so the result is defined even if the library succeeds without writing the value.
  DWORD value = 0;
  GetOption(props, id, 1, &value, sizeof value);
  return value;
}

DWORD DocPropModule::GetOutputType(HGLOBAL props) { return OptionDword(props, 0); }
// The size is fixed here and not checked against the caller's buffer, which must hold 32 bytes;
// likewise 24 for GetPexParams and 814 for GetWatermark.
int DocPropModule::GetGeometry(HGLOBAL props, void* geometry32) { return GetOption(props, 2, 1, geometry32, 32); }
int DocPropModule::GetPlacementCount(HGLOBAL props) { return static_cast<int>(OptionDword(props, 3)); }
int DocPropModule::GetPlacements(HGLOBAL props, void* table, int size) { return GetOption(props, 4, 1, table, size); }
DWORD DocPropModule::GetPexEnable(HGLOBAL props) { return OptionDword(props, 12); }
int DocPropModule::GetPexParams(HGLOBAL props, void* params24) { return GetOption(props, 13, 1, params24, 24); }
DWORD DocPropModule::GetWatermarkEnable(HGLOBAL props) { return OptionDword(props, 14); }
int DocPropModule::GetWatermark(HGLOBAL props, void* record814) { return GetOption(props, 15, 1, record814, 814); }
DWORD DocPropModule::GetMirrorCode(HGLOBAL props) { return OptionDword(props, 17); }
DWORD DocPropModule::GetTurned(HGLOBAL props) { return OptionDword(props, 22); }

}  // namespace replaycore
