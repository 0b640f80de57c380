/*
 * Wraps the textcat function table so that a catalogue handle is closed with its object and failed
 * lookups become FlnError.
 */
#include "bindings/fln_handle.h"

#include "imports/library_imports.h"
#include "status/replay_exception.h"

namespace replaycore {

using namespace ReplayException;

FlnHandle::FlnHandle(const char* printer_name) {
  const TextcatImports* textcat = Textcat();
  // A missing function table counts as a failed create. The other methods use Textcat() without
  // this test, relying on the constructor having passed it.
  if (!textcat || textcat->create(&handle_, printer_name, nullptr) != 0) {
    handle_ = nullptr;
    throw FlnError();
  }
}

FlnHandle::~FlnHandle() {
  if (handle_) Textcat()->destroy(handle_);
  handle_ = nullptr;
}

char* FlnHandle::GetString(int id) const {
  char* text = Textcat()->get_string(handle_, id);
  if (!text) throw FlnError();
  return text;
}

char* FlnHandle::GetPluralStrings(int id, DWORD* count) const {
  char* list = Textcat()->get_plural_strings(handle_, id, count);
  if (!list) throw FlnError();
  return list;
}

}  // namespace replaycore
