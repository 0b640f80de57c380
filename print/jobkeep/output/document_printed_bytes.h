// How far a spooler document that an earlier program of the job wrote got:
// asked by a program started again after that one was killed.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win_types.h"

namespace jobkeep {

// The bytes of document `job` of `printer` that the port took: its listed
// row's printed count, or all of it when the spooler holds it whole (its
// writer ended it); once it has left the queue, its kept ending's count
// (taken, so asked once). 0 when the spooler no longer knows the document.
std::uint64_t DocumentPrintedBytes(const std::string& printer, DWORD job);

}  // namespace jobkeep
