// The raster back end: a 24-bit surface per top-level window (and one for the
// screen), drawn through the band rasteriser. Installing the factory makes
// BeginPaint and GetDC draw on the surfaces as well as record.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/ui/dc_factory.h"

namespace platform::ui {

// Pixels of a surface: rows top-down, blue, green, red, each row `stride` bytes.
struct RasterPicture {
  int width = 0;
  int height = 0;
  std::size_t stride = 0;
  std::vector<BYTE> pixels;
  COLORREF At(int x, int y) const {
    const BYTE* p = pixels.data() + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 3;
    return RGB(p[2], p[1], p[0]);
  }
};

class WindowSurface;

class RasterDeviceContextFactory final : public DeviceContextFactory {
 public:
  RasterDeviceContextFactory();
  ~RasterDeviceContextFactory() override;
  // NULL when the rasteriser cannot be loaded (ERROR_MOD_NOT_FOUND) or the
  // window's surface would be over the largest side.
  HDC Open(const DeviceContextRequest& request) override;
  bool Close(HDC dc) override;
  // A copy of the surface of a top-level window (NULL: the screen); false
  // when it has none yet.
  bool Snapshot(HWND top_level, RasterPicture& picture);
  // Drops the surface of a window. Surfaces of destroyed windows also go when
  // the next device context is opened.
  void Forget(HWND top_level);

 private:
  std::shared_ptr<WindowSurface> SurfaceFor(HWND top_level, const RECT& bounds);
  std::mutex lock_;
  std::unordered_map<std::uintptr_t, std::shared_ptr<WindowSurface>> surfaces_;
};

}  // namespace platform::ui
