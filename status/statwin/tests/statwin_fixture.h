// What the statwin tests share: a temporary machine root with the built
// modules installed, a host window for single controls, and loading of the
// stand-in libraries as the current resource module.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/framework/module_state.h"
#include "platform/modules.h"
#include "platform/testing/child_process.h"
#include "platform/ui/raster_dc.h"
#include "platform/ui/window.h"

namespace statwin::testing {

class StatwinTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A library of the machine root's system folder, freed at the end of the test.
  HMODULE Load(const char* name);
  // Frees a library that Load gave.
  void Unload(HMODULE module);
  // Makes a loaded library the current resource module.
  void UseResources(HMODULE module) { AfxSetResourceHandle(module); }
  // A visible top-level window of `width` x `height` client pixels, and a
  // child control of a standard class in it.
  HWND HostWindow(int width, int height);
  HWND Child(const char* window_class, int id, int x, int y, int width, int height, DWORD style = 0);
  // The top-level window repainted through the raster back end.
  platform::ui::RasterPicture Shoot(HWND top_level);

  platform::testing::ScopedMachineRoot root_;
  HWND host_ = nullptr;

 private:
  std::vector<HMODULE> loaded_;
  HINSTANCE previous_resources_ = nullptr;
};

// Compares a picture with the golden PNG tests/data/<name>.png; with
// STATWIN_UPDATE_GOLDENS=1 writes it instead. A mismatch leaves the actual
// picture and a difference picture in the build's test-output folder.
void ExpectGolden(const platform::ui::RasterPicture& actual, const std::string& name);
// The top-right corner of a window's picture: the caption's close box.
platform::ui::RasterPicture CloseBoxCorner(const platform::ui::RasterPicture& whole);
// The part of a window's picture that a child covers.
platform::ui::RasterPicture ChildPart(const platform::ui::RasterPicture& whole, HWND top_level, HWND child);

// Dispatches every message waiting for this thread.
void PumpMessages();

// Writes HKLM or HKCU values for a test.
void SetRegistryText(HKEY root, const std::string& key, const char* name, const std::string& value);
void SetRegistryNumber(HKEY root, const std::string& key, const char* name, DWORD value);
bool ReadRegistryNumber(HKEY root, const std::string& key, const char* name, DWORD& value);

}  // namespace statwin::testing
