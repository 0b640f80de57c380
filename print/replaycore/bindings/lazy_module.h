// A library of the system folder named by the printer's catalogue, loaded on
// first use with every ordinal of its list resolved at once: a library lacking
// one is refused as a whole and unloaded, and the next use tries again.
#pragma once

#include <vector>

#include "platform/win_types.h"

namespace replaycore {

class LazyModule {
 public:
  LazyModule() = default;
  virtual ~LazyModule();
  LazyModule(const LazyModule&) = delete;
  LazyModule& operator=(const LazyModule&) = delete;

  // The library's base name (a catalogue string).
  virtual const char* Name() = 0;
  // The ordinals to resolve, in the order Proc indexes them.
  virtual const WORD* Ordinals(WORD* count) = 0;

  // InvalidHandle when the file does not load or its name is refused;
  // InvalidPtr when an ordinal is missing (the library is unloaded again).
  void Load();
  void Unload();
  // Loads first when needed, then entry `index` of the ordinal list.
  FARPROC Proc(WORD index);
  bool loaded() const { return module_ != nullptr; }

 private:
  HMODULE module_ = nullptr;
  std::vector<FARPROC> procedures_;
};

// Whether a catalogue string may name a library of the system folder: no
// separators, drive colons or "..", and the whole path within 260 bytes.
bool IsPlainModuleName(const char* name, DWORD folder_length);

}  // namespace replaycore
