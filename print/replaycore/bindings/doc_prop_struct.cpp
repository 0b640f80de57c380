/*
 * Ties a library structure to an object's lifetime: the constructor creates and fills it, the
 * destructor gives it back through the same module, which must still exist then.
 */
#include "bindings/doc_prop_struct.h"

#include "status/replay_exception.h"

namespace replaycore {

using namespace ReplayException;

DocPropStruct::DocPropStruct(HGLOBAL props, DocPropModule* module, int kind)
    : props_(props), module_(module), kind_(kind) {
  if (!props || !module) throw InvalidArg();
  void* structure = module->CreateStruct(props, kind);
  try {
    module->GetStruct(props, kind, structure);
  } catch (...) {
    // The destructor does not run when a constructor throws, so the structure is released here. A
    // second failure is swallowed so that the first one reaches the caller.
    try {
      module->DestroyStruct(props, kind, structure);
    } catch (...) {
    }
    throw;
  }
  structure_ = structure;
}

DocPropStruct::~DocPropStruct() {
  if (!structure_) return;
  try {
    module_->DestroyStruct(props_, kind_, structure_);
  } catch (...) {
    // A destructor reports nothing; the structure is gone either way.
  }
}

}  // namespace replaycore
