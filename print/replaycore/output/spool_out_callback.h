// The write callback the command generator is given for its printer data
// (export 101): the output object is its context.
#pragma once

#include "platform/win_types.h"

extern "C" int ReplaySpoolOutCallback(void* output, const void* data, DWORD count);
