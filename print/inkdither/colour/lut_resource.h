// The binary lookup-table resource and the optional correction-curve stage.
#pragma once

#include <cstddef>
#include <cstdint>

#include "colour/cm_context.h"

namespace inkdither {

constexpr std::size_t kLutHeaderBytes = 77;

// Parses a lookup-table resource into the context's table: the adjustment
// values, node lists, grid and extra block (copied), the grey ramp, black
// density and grey-diagonal replacements. 0x300 for a resource that breaks its
// own structure, 0x101 when a copy cannot be obtained.
DWORD ParseLutResource(CmContext& ctx, Bytes resource);

// The length a lookup-table resource at p claims by its header (at least the header).
std::size_t MeasureLutResource(const unsigned char* p);

// Curve stage: creation after the table is built (true when the caller's
// reference record is present), then the four resources in order.
DWORD CreateCurveStage(CmContext& ctx, bool& present);
DWORD ReadCurveMap(CmContext& ctx, Bytes resource);
DWORD ReadMeasuredValues(CmContext& ctx, Bytes resource);
DWORD ApplyCurveSet(CmContext& ctx, Bytes resource);

std::size_t MeasureCurveMap(const unsigned char* p, std::uint8_t key, std::uint32_t channels);
std::size_t MeasureMeasuredValues(const unsigned char* p, std::uint32_t channels);
std::size_t CurveSetBytes(std::int32_t mode);

}  // namespace inkdither
