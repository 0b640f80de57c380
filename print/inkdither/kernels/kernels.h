// The fourteen halftone kernels. Each turns one segment of one line into
// packed ink dots and answers 0 or a refusal code; nothing is written on a
// refusal.
#pragma once

#include "halftone/halftone_context.h"

namespace inkdither {

DWORD ThresholdDitherGrey(const KernelArgs& a);
DWORD ThresholdDither1BitColour(const KernelArgs& a);
DWORD ThresholdDither2BitColour(const KernelArgs& a);
DWORD DiffuseGrey1Bit(const KernelArgs& a);
DWORD DiffuseGrey1BitWide(const KernelArgs& a);
DWORD DiffuseGrey2Bit(const KernelArgs& a);
DWORD DiffuseGrey2BitWide(const KernelArgs& a);
DWORD DiffuseGrey2BitCompact(const KernelArgs& a);
DWORD DiffuseColour1Bit(const KernelArgs& a);
DWORD DiffuseColour1Bit720x360(const KernelArgs& a);
DWORD DiffuseColour1BitWide(const KernelArgs& a);
DWORD DiffuseColour2Bit(const KernelArgs& a);
DWORD DiffuseColour2BitMode(const KernelArgs& a);
DWORD DiffuseColour2BitWide(const KernelArgs& a);

// The plain forms of the kernels above, written straight from their
// descriptions with helpers of their own.
namespace reference {
DWORD ThresholdDitherGrey(const KernelArgs& a);
DWORD ThresholdDither1BitColour(const KernelArgs& a);
DWORD ThresholdDither2BitColour(const KernelArgs& a);
DWORD DiffuseGrey1Bit(const KernelArgs& a);
DWORD DiffuseGrey1BitWide(const KernelArgs& a);
DWORD DiffuseGrey2Bit(const KernelArgs& a);
DWORD DiffuseGrey2BitWide(const KernelArgs& a);
DWORD DiffuseGrey2BitCompact(const KernelArgs& a);
DWORD DiffuseColour1Bit(const KernelArgs& a);
DWORD DiffuseColour1Bit720x360(const KernelArgs& a);
DWORD DiffuseColour1BitWide(const KernelArgs& a);
DWORD DiffuseColour2Bit(const KernelArgs& a);
DWORD DiffuseColour2BitMode(const KernelArgs& a);
DWORD DiffuseColour2BitWide(const KernelArgs& a);
}  // namespace reference

// Fills the context's split levels, grid steps and tone ranks from its
// tables, once the set-up is complete.
void PrepareSplitLevels(HalftoneContext& ctx);

// The vector forms a processor runs: none (the portable forms), SSE2, or
// SSE2 with SSSE3.
enum class VectorLevel : std::int32_t { kPortable = 0, kSse2 = 1, kSsse3 = 2 };
VectorLevel ProcessorVectorLevel();

// ThresholdDither1BitColour on 16-bit lanes, one output byte of eight pixels
// at a time, for a context whose lanes fit (threshold_lanes_fit) and whose
// replication is not 1; level is kSse2 or kSsse3. The arguments are checked.
DWORD ThresholdDither1BitColourLanes(const KernelArgs& a, VectorLevel level);

// Runs the kernel, in its plain form when the context asks for it.
DWORD RunKernel(KernelId id, const KernelArgs& a);
const char* KernelName(KernelId id);

}  // namespace inkdither
