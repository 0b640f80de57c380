// The per-line entry: checks the segment, repeats source pixels where the
// set-up asks for it and hands the work to one kernel.
#pragma once

#include "halftone/halftone_context.h"

namespace inkdither {

DWORD HalftoneLine(HGLOBAL handle, const unsigned char* source, unsigned char* destination, int plane_stride,
                   int bit_position, unsigned count, unsigned start_x, int enable, int line_y, int option);

// The kernel a ready context uses, for tests and tools (kCount when refused).
KernelId KernelFor(HGLOBAL handle);

}  // namespace inkdither
