// Replay options read from and written to a device mode.
#pragma once

#include <cstdint>

#include "devmode.h"
#include "services.h"

namespace propkit {

// The option's size in bytes, or -1; writes into out (when not NULL) only what fits in size.
int GetOption(Services& services, void* catalogue, DWORD rotated, const DevMode& devmode, int id, int variant,
              std::uint8_t* out, int size);
// Applies an option to the device mode; the option's size, or -1.
int SetOption(Services& services, void* catalogue, DWORD rotated, DevMode& devmode, int id, const std::uint8_t* in);

// The output type of option 0 and the spool estimate of option 19.
int OutputType(const DevMode& devmode);
std::uint32_t SpoolEstimate(std::int64_t width, std::int64_t height, const DevMode& devmode, int bits);

}  // namespace propkit
