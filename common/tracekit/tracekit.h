// The trace library "tracekit.dll" as its callers see it: two entries bound by
// name, and a binding that loads the library by name and drops the calls when
// it is not there.
//
// Each trace goes to state/trace/<program>.log of the machine root as one line
// "level file:line text"; a dump follows as lines "level file:line" and up to
// 16 bytes in hexadecimal.
#pragma once

#include <cstdarg>

#include "platform/modules.h"
#include "platform/win_types.h"

extern "C" {
using KlTraceFunction = void (*)(int level, const char* file, int line, const char* format, ...);
using KlDumpFunction = void (*)(int level, const char* file, int line, const void* bytes, DWORD length);
}

namespace tracekit {

inline constexpr char kLibraryName[] = "tracekit.dll";

// Loaded once, when made; unloaded when destroyed. Without the library (or
// either entry) every call is dropped.
class TraceBinding {
 public:
  TraceBinding() : module_(LoadLibraryA(kLibraryName)) {
    if (!module_) return;
    trace_ = platform::EntryAs<KlTraceFunction>(GetProcAddress(module_, "KlTrace_M"));
    dump_ = platform::EntryAs<KlDumpFunction>(GetProcAddress(module_, "KlDump"));
    if (!trace_ || !dump_) trace_ = nullptr, dump_ = nullptr;
  }
  ~TraceBinding() {
    if (module_) FreeLibrary(module_);
  }
  TraceBinding(const TraceBinding&) = delete;
  TraceBinding& operator=(const TraceBinding&) = delete;

  bool loaded() const { return trace_ != nullptr; }
  KlTraceFunction trace() const { return trace_; }
  void Dump(int level, const char* file, int line, const void* bytes, DWORD length) const {
    if (dump_) dump_(level, file, line, bytes, length);
  }

 private:
  HMODULE module_;
  KlTraceFunction trace_ = nullptr;
  KlDumpFunction dump_ = nullptr;
};

}  // namespace tracekit

// KLTRACE(binding, level, source, format, ...): a trace under the given source
// name with this line, dropped without the library.
#define KLTRACE(binding, level, source, ...)                                  \
  do {                                                                        \
    if (KlTraceFunction kltrace_entry = (binding).trace())                    \
      kltrace_entry((level), (source), __LINE__, __VA_ARGS__);                \
  } while (0)
