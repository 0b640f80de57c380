// Chooses and builds the device class for a surface descriptor.
#pragma once

#include <memory>

#include "device/brs_device.h"

namespace bandrast {

// A device over the caller's buffers, constructed and enabled, or nullptr when
// the descriptor is refused or memory runs out.
std::unique_ptr<BrsDevice> CreateDevice(const BrsSurfaceDesc& descriptor, const RECT& bandRect, void* buffer,
                                        void* tagBuffer, const BrsVerticalResolution* vertical = nullptr);

// The scaled size of a surface through a device built from the descriptor
// alone: 8, or 0 when the descriptor is refused or out is null.
INT QueryDeviceInfo(const BrsSurfaceDesc& descriptor, INT* out);

}  // namespace bandrast
