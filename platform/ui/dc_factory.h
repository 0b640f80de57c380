// Where window device contexts come from. BeginPaint, GetDC and GetWindowDC
// ask the installed factory for a device context on a window; the default
// factory hands out recording device contexts (dc_recording.h). Other back
// ends, and tests, install their own factory.
#pragma once

#include "platform/ui/ui_types.h"

namespace platform::ui {

struct DeviceContextRequest {
  HWND window;        // NULL: the whole screen
  RECT area;          // the drawable area in screen coordinates
  RECT clip;          // the part that may change, in screen coordinates
  bool for_painting;  // from BeginPaint
};

class DeviceContextFactory {
 public:
  virtual ~DeviceContextFactory() = default;
  // NULL when no device context can be made.
  virtual HDC Open(const DeviceContextRequest& request) = 0;
  // False when the handle is not one this factory opened.
  virtual bool Close(HDC dc) = 0;
};

// Installs a factory for the process (nullptr: back to the default); the
// caller keeps it alive while installed. Returns the previous one.
DeviceContextFactory* SetDeviceContextFactory(DeviceContextFactory* factory);
DeviceContextFactory& CurrentDeviceContextFactory();
// The recording back end's factory, used while none is installed.
DeviceContextFactory& DefaultDeviceContextFactory();

}  // namespace platform::ui
