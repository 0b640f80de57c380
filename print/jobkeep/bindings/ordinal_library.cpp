/*
 * Binds a library's functions by ordinal in the order given, failing as a whole if a required one
 * is absent, and screens library names for path parts.
 */
#include "bindings/ordinal_library.h"

#include <cstring>

namespace jobkeep {

bool OrdinalLibrary::Load(const char* name, std::initializer_list<OrdinalEntry> entries) {
  Unload();
  if (name == nullptr) return false;
  module_ = LoadLibraryA(name);
  if (module_ == nullptr) return false;
  for (const OrdinalEntry& entry : entries) {
    FARPROC address = GetProcAddress(module_, MAKEINTRESOURCEA(entry.ordinal));
    if (address == nullptr && entry.called) {
      Unload();
      return false;
    }
    // An absent optional entry is kept as null so that later positions still match the list.
    entries_.push_back(address);
  }
  return true;
}

void OrdinalLibrary::Unload() {
  if (module_ != nullptr) FreeLibrary(module_);
  module_ = nullptr;
  entries_.clear();
}

bool IsPlainLibraryName(const char* name) {
  if (name == nullptr || *name == '\0') return false;
  const std::size_t length = std::strlen(name);
  if (length > MAX_PATH) return false;
  const std::string_view text(name, length);
  // Rejects folders, drives and parent steps: "a.dll" passes, "..\a.dll" does not.
  return text.find_first_of("\\/:") == std::string_view::npos && text.find("..") == std::string_view::npos;
}

}  // namespace jobkeep
