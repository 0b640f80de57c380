/*
 * Loads a system-folder library and resolves its ordinals in one step, with the derived class
 * supplying the name and the list. Proc is the usual way in and triggers Load on first use. Load
 * calls virtual methods, so it must not be reached from this class's constructor or destructor.
 */
#include "bindings/lazy_module.h"

#include <cstring>
#include <string_view>

#include "platform/modules.h"
#include "status/replay_exception.h"
#include "status/system_dir.h"

namespace replaycore {

using namespace ReplayException;

namespace {
constexpr DWORD kPathBuffer = 260;
constexpr const char* kSuffix = ".DLL";
}  // namespace

bool IsPlainModuleName(const char* name, DWORD folder_length) {
  if (!name || !*name) return false;
  const std::string_view text(name);
  if (text.find_first_of("\\/:") != std::string_view::npos || text.find("..") != std::string_view::npos) return false;
  // The strict comparison leaves room for the NUL: with a folder of 20 characters the longest name
  // is 235, as 20 + 235 + 4 = 259.
  return folder_length + text.size() + std::strlen(kSuffix) < kPathBuffer;
}

LazyModule::~LazyModule() { Unload(); }

void LazyModule::Load() {
  if (module_) return;
  char path[kPathBuffer];
  const DWORD folder = GetSystemDirWithSlash(path, kPathBuffer);
  const char* name = Name();
  // A catalogue string is a base name: anything that could lead the load
  // elsewhere, or overrun the path buffer, counts as a missing library.
  if (!IsPlainModuleName(name, folder)) throw InvalidHandle();
  std::strcpy(path + folder, name);
  std::strcat(path, kSuffix);
  HMODULE module = LoadLibraryA(path);
  if (!module) throw InvalidHandle();
  WORD count = 0;
  const WORD* ordinals = Ordinals(&count);
  std::vector<FARPROC> procedures;
  try {
    procedures.reserve(count);
    for (WORD i = 0; i < count; ++i) {
      FARPROC entry = GetProcAddress(module, MAKEINTRESOURCEA(ordinals[i]));
      if (!entry) throw InvalidPtr();
      procedures.push_back(entry);
    }
  } catch (...) {
    FreeLibrary(module);
    throw;
  }
  // Members change only after the whole list is resolved, so a failed Load leaves the object
  // unloaded and the next Proc tries again.
  module_ = module;
  procedures_ = std::move(procedures);
}

void LazyModule::Unload() {
  procedures_.clear();
  if (module_) FreeLibrary(module_);
  module_ = nullptr;
}

FARPROC LazyModule::Proc(WORD index) {
  if (!module_) Load();
  if (index >= procedures_.size()) throw InvalidArg();
  return procedures_[index];
}

}  // namespace replaycore
