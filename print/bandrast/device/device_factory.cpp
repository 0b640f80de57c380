/*
 * Chooses and builds the device that fits a surface descriptor, and answers size queries without
 * keeping a device. Each creation path tests the descriptor first, allocates without throwing,
 * asks the object whether its construction succeeded and calls Enable before handing it over. Any
 * refusal is a null pointer, and the caller owns what is returned.
 */
#include "device/device_factory.h"

#include <new>

#include "device/gray_device.h"
#include "device/rgb_device.h"
#include "platform/mul_div.h"
#include "resample/scaled_device.h"
#include "tagged/tagged_device.h"

namespace bandrast {
namespace {

template <class Device>
std::unique_ptr<BrsDevice> MakeDirect(const BrsSurfaceDesc& descriptor, const RECT& bandRect, void* buffer) {
  // A surface whose rows or buffer do not fit the address arithmetic is refused.
  if (BrsRasterDevice::StrideOf(descriptor) < 0) return nullptr;
  // make_unique would throw when memory runs out; the nothrow form gives null, which the next line
  // turns into a refusal.
  std::unique_ptr<Device> device(new (std::nothrow) Device(descriptor, bandRect, buffer));
  if (!device || !device->constructed()) return nullptr;
  device->Enable(&bandRect, buffer);
  return device;
}

}  // namespace

std::unique_ptr<BrsDevice> CreateDevice(const BrsSurfaceDesc& descriptor, const RECT& bandRect, void* buffer,
                                        void* tagBuffer, const BrsVerticalResolution* vertical) {
  if (descriptor.type == BRS_TYPE_SCALED) {
    // Without a separate vertical resolution the descriptor's own pair serves the rows too. A zero
    // in either pair is refused.
    const BrsVerticalResolution rows = vertical ? *vertical : BrsVerticalResolution{descriptor.sourceDpi, descriptor.targetDpi};
    if (!descriptor.sourceDpi || !descriptor.targetDpi || !rows.sourceDpi || !rows.targetDpi) return nullptr;
    // The stride is tested as if the surface were 24-bit, whatever its depth, but the device
    // receives the original descriptor.
    BrsSurfaceDesc colour = descriptor;
    colour.depth = 24;
    if (BrsRasterDevice::StrideOf(colour) < 0) return nullptr;
    std::unique_ptr<BrsScaledDevice> device(new (std::nothrow) BrsScaledDevice(descriptor, bandRect, buffer, &rows));
    if (!device || !device->constructed()) return nullptr;
    device->Enable(&bandRect, buffer);
    return device;
  }
  if (descriptor.type != BRS_TYPE_DIRECT) return nullptr;
  // The presence of a tag buffer, not the type, selects the tagged device.
  if (tagBuffer) {
    // The tag plane sits beside a 24-bit colour band; other depths are refused.
    if (descriptor.depth != 24 || BrsRasterDevice::StrideOf(descriptor) < 0) return nullptr;
    std::unique_ptr<BrsTaggedDevice> device(new (std::nothrow)
                                                BrsTaggedDevice(descriptor, bandRect, buffer, tagBuffer));
    if (!device || !device->constructed()) return nullptr;
    device->Enable(&bandRect, buffer);
    return device;
  }
  if (descriptor.depth == 24) return MakeDirect<BrsRgbDevice>(descriptor, bandRect, buffer);
  if (descriptor.depth == 8) return MakeDirect<BrsGrayDevice>(descriptor, bandRect, buffer);
  return nullptr;
}

INT QueryDeviceInfo(const BrsSurfaceDesc& descriptor, INT* out) {
  switch (descriptor.type) {
    case BRS_TYPE_SCALED:
      // The resampling device rounds the same ratio to the nearest pixel.
      if (!out) return 0;
      // A width of 4960 from 600 to 300 dpi gives 2480. Height uses the same pair.
      out[0] = MulDiv(descriptor.width, descriptor.targetDpi, descriptor.sourceDpi);
      out[1] = MulDiv(descriptor.height, descriptor.targetDpi, descriptor.sourceDpi);
      return 8;
    case BRS_TYPE_DIRECT:
      // A temporary device, built without band or buffer, answers and is destroyed at once.
      if (descriptor.depth == 24) return BrsRgbDevice(descriptor).GetDeviceInfo(out);
      if (descriptor.depth == 8) return BrsGrayDevice(descriptor).GetDeviceInfo(out);
      return 0;
    case BRS_TYPE_TAGGED:
      // The tagged device is a 24-bit direct device with a tag plane beside it.
      return BrsRgbDevice(descriptor).GetDeviceInfo(out);
    default:
      return 0;
  }
}

}  // namespace bandrast
