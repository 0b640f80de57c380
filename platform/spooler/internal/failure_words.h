// The system's words for an error a job's status shows, with its number.
#pragma once

#include <string>

#include "platform/win_types.h"

namespace platform::spool {

// "the disk is full (error 112)"; "error N" for a number without words.
std::string FailureWords(DWORD error);

}  // namespace platform::spool
