// A point after each block-level write of a store or a release, reached with
// the area mutex held. The library's definition does nothing; a test program
// defines its own that can hold the process there, so that it is killed at
// every step of the write.
#pragma once

namespace wardex {

void AreaWriteStep();

}  // namespace wardex
