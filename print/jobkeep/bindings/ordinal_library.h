// A library loaded at run time with its entries bound by ordinal. Every entry
// the program calls must be there: a library lacking one counts as missing
// and is unloaded again. Entries bound but never called may be absent.
#pragma once

#include <initializer_list>
#include <string_view>
#include <vector>

#include "platform/modules.h"
#include "platform/win_types.h"

namespace jobkeep {

struct OrdinalEntry {
  WORD ordinal;
  bool called;  // false: bound for completeness, never called, may be absent
};

class OrdinalLibrary {
 public:
  OrdinalLibrary() = default;
  ~OrdinalLibrary() { Unload(); }
  OrdinalLibrary(const OrdinalLibrary&) = delete;
  OrdinalLibrary& operator=(const OrdinalLibrary&) = delete;

  // Loads the library and binds the entries in order; false (and nothing
  // loaded) when the file does not load or a called entry is missing.
  bool Load(const char* name, std::initializer_list<OrdinalEntry> entries);
  void Unload();
  bool loaded() const { return module_ != nullptr; }
  HMODULE module() const { return module_; }

  // Entry i of the list given to Load, as its function type; nullptr when absent.
  template <class Function>
  Function Entry(std::size_t i) const {
    return i < entries_.size() && entries_[i] ? platform::EntryAs<Function>(entries_[i]) : nullptr;
  }

 private:
  HMODULE module_ = nullptr;
  std::vector<FARPROC> entries_;
};

// Whether a catalogue string may name a library: a plain file name without
// folder separators, a drive colon or "..", of at most 260 bytes. Catalogue
// strings come from files outside the program and must not steer a load elsewhere.
bool IsPlainLibraryName(const char* name);

}  // namespace jobkeep
