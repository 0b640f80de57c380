// The halftone entries with the resource length made explicit.
#pragma once

#include "halftone/halftone_context.h"

namespace inkdither {

using Bytes = std::span<const std::uint8_t>;

DWORD HalftoneNewContext(const HalftoneParams* ht, const CmLut* lut, void* reserved, int* next_id, HGLOBAL* out);
std::size_t HalftoneMeasureResource(HGLOBAL handle, const unsigned char* p);
DWORD HalftoneConsumeResource(HGLOBAL handle, Bytes resource, int* next_id);
DWORD HalftoneDeleteContext(HGLOBAL handle);

// Lengths of the halftone resources at p.
std::size_t MeasureIdList(const unsigned char* p);
std::size_t MeasureGridResource(const unsigned char* p);
std::size_t MeasureThresholdMatrix(const unsigned char* p);
std::size_t DotSplitResourceBytes(std::int32_t count);

// The kernel that Halftone calls for a ready context, or kCount when refused (0x200).
KernelId ChooseKernel(const HalftoneContext& ctx, std::int32_t& mode_flag);

}  // namespace inkdither
