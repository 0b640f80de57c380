// The table of live devices behind BrsHandle tokens. A token names a slot and
// the slot's generation; disabling a device bumps the generation, so a stale,
// foreign or forged token finds nothing instead of a freed device.
#pragma once

#include <memory>

#include "device/brs_device.h"

namespace bandrast {

// Takes ownership of a device and returns its token, or nullptr when the table is full.
BrsHandle* RegisterDevice(std::unique_ptr<BrsDevice> device);
// The live device of a token, or nullptr.
BrsDevice* FindDevice(const BrsHandle* handle);
// Removes and returns the device of a token (nullptr when it is not live).
std::unique_ptr<BrsDevice> UnregisterDevice(const BrsHandle* handle);

}  // namespace bandrast
