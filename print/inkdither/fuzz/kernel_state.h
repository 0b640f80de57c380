// What the fuzz targets that compare the two kernel forms share: access to a
// halftone context and the state a kernel call may change, so that one
// context runs a call by each form from the same state.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "halftone/halftone_context.h"
#include "support/blocks.h"

namespace inkdither::fuzzing {

// Locks a halftone context for the harness.
class Locked {
 public:
  explicit Locked(HGLOBAL handle) : handle_(handle), ctx_(static_cast<HalftoneContext*>(LockHandle(handle))) {}
  ~Locked() { UnlockHandle(handle_); }
  HalftoneContext* operator->() const { return ctx_; }

 private:
  HGLOBAL handle_;
  HalftoneContext* ctx_;
};

// What a kernel call may change in the context: the error lines and the
// remembered line and segment end.
struct KernelState {
  std::vector<std::uint8_t> lines[3];
  std::uint32_t previousLine = 0, previousEnd = 0;
  bool operator==(const KernelState&) const = default;
};

inline KernelState SaveKernelState(HGLOBAL handle) {
  Locked ctx(handle);
  KernelState s;
  for (int k = 1; k <= 3; ++k)
    if (ctx->slots[k].data) {
      const auto* p = static_cast<const std::uint8_t*>(ctx->slots[k].data);
      s.lines[k - 1].assign(p, p + ctx->slots[k].size);
    }
  s.previousLine = ctx->previous_line;
  s.previousEnd = ctx->previous_segment_end;
  return s;
}

inline void RestoreKernelState(HGLOBAL handle, const KernelState& s) {
  Locked ctx(handle);
  for (int k = 1; k <= 3; ++k)
    if (ctx->slots[k].data) std::memcpy(ctx->slots[k].data, s.lines[k - 1].data(), s.lines[k - 1].size());
  ctx->previous_line = s.previousLine;
  ctx->previous_segment_end = s.previousEnd;
}

inline void UsePlainKernels(HGLOBAL handle, bool plain) { Locked(handle)->reference_kernels = plain; }

// Runs one Halftone call by the plain and then, from the same state, by the
// fast kernels, each into its own copy of the planes; false when the two
// differ in result, planes or state. The context is left as the fast form
// left it.
template <typename Call>
bool BothFormsAgree(HGLOBAL handle, std::uint8_t* planes, std::size_t planeBytes, Call call) {
  std::vector<std::uint8_t> plainPlanes(planes, planes + planeBytes);
  const KernelState before = SaveKernelState(handle);
  UsePlainKernels(handle, true);
  const DWORD plainCode = call(plainPlanes.data());
  const KernelState afterPlain = SaveKernelState(handle);
  RestoreKernelState(handle, before);
  UsePlainKernels(handle, false);
  const DWORD fastCode = call(planes);
  return fastCode == plainCode && std::memcmp(planes, plainPlanes.data(), planeBytes) == 0 &&
         SaveKernelState(handle) == afterPlain;
}

}  // namespace inkdither::fuzzing
