#include "kernels/kernels.h"

namespace inkdither {
namespace {

struct KernelEntry {
  DWORD (*run)(const KernelArgs&);
  const char* name;
};

constexpr KernelEntry kKernels[] = {
    {ThresholdDitherGrey, "ThresholdDitherGrey"},
    {ThresholdDither1BitColour, "ThresholdDither1BitColour"},
    {ThresholdDither2BitColour, "ThresholdDither2BitColour"},
    {DiffuseGrey1Bit, "DiffuseGrey1Bit"},
    {DiffuseGrey1BitWide, "DiffuseGrey1BitWide"},
    {DiffuseGrey2Bit, "DiffuseGrey2Bit"},
    {DiffuseGrey2BitWide, "DiffuseGrey2BitWide"},
    {DiffuseGrey2BitCompact, "DiffuseGrey2BitCompact"},
    {DiffuseColour1Bit, "DiffuseColour1Bit"},
    {DiffuseColour1Bit720x360, "DiffuseColour1Bit720x360"},
    {DiffuseColour1BitWide, "DiffuseColour1BitWide"},
    {DiffuseColour2Bit, "DiffuseColour2Bit"},
    {DiffuseColour2BitMode, "DiffuseColour2BitMode"},
    {DiffuseColour2BitWide, "DiffuseColour2BitWide"},
};
static_assert(sizeof kKernels / sizeof kKernels[0] == static_cast<std::size_t>(KernelId::kCount));

}  // namespace

DWORD RunKernel(KernelId id, const KernelArgs& a) { return kKernels[static_cast<int>(id)].run(a); }

const char* KernelName(KernelId id) {
  return id < KernelId::kCount ? kKernels[static_cast<int>(id)].name : "refused";
}

}  // namespace inkdither
