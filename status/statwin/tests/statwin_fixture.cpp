/*
 * Shared helpers for tests that need real windows, loaded libraries, registry values and pictures.
 * SetUp records the current resource module, Load notes each library it gets, and TearDown undoes
 * both after destroying the host window. Child puts its control in the window that HostWindow
 * made, so HostWindow has to run first. Shoot turns a window into a picture, which CloseBoxCorner
 * or ChildPart can cut down before ExpectGolden compares it.
 */
#include "statwin_fixture.h"

#include <algorithm>
#include <filesystem>

#include "dialog/start_window.h"
#include "platform/registry.h"
#include "platform/testing/installed_modules.h"
#include "platform/ui/messages.h"
#include "platform/ui/screen.h"
#include "platform/ui/window_shot.h"
#include "platform/testing/golden_picture.h"

namespace statwin::testing {

void StatwinTest::SetUp() {
  platform::testing::InstallBuiltModules();
  previous_resources_ = AfxGetResourceHandle();
}

void StatwinTest::TearDown() {
  // Destroying a window still runs window procedures, which may lie in a loaded library, so this
  // comes before the frees. IsWindow covers a test that has already destroyed the host.
  if (host_ != nullptr && IsWindow(host_)) DestroyWindow(host_);
  // The test's thread is no framework thread: its temporary wrappers go here.
  ReleaseTemporaryWrappers();
  AfxSetResourceHandle(previous_resources_);
  // Last loaded goes first, so a library is freed before the earlier ones it may rely on.
  for (auto it = loaded_.rbegin(); it != loaded_.rend(); ++it) FreeLibrary(*it);
}

HMODULE StatwinTest::Load(const char* name) {
  HMODULE module = LoadLibraryA(name);
  // A failed load marks the test as failed but does not stop it: the caller gets null, and nothing
  // is noted for TearDown.
  EXPECT_NE(module, nullptr) << name << ": " << platform::LastModuleLoadError();
  if (module != nullptr) loaded_.push_back(module);
  return module;
}

void StatwinTest::Unload(HMODULE module) {
  // Drops one entry per call, so a module loaded twice stays listed once and TearDown still
  // balances the second load.
  auto found = std::find(loaded_.begin(), loaded_.end(), module);
  if (found == loaded_.end()) return;
  loaded_.erase(found);
  FreeLibrary(module);
}

HWND StatwinTest::HostWindow(int width, int height) {
  WNDCLASSA window_class{};
  window_class.lpfnWndProc = DefWindowProcA;
  window_class.lpszClassName = "StatwinTestHost";
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  RegisterClassA(&window_class);
  // A popup without border or caption has no frame, so the outer size given here is the client
  // size too.
  host_ = CreateWindowExA(0, "StatwinTestHost", "host", WS_POPUP | WS_VISIBLE, 10, 10, width, height, nullptr,
                          nullptr, nullptr, nullptr);
  EXPECT_NE(host_, nullptr);
  return host_;
}

HWND StatwinTest::Child(const char* window_class, int id, int x, int y, int width, int height, DWORD style) {
  HWND child = CreateWindowExA(0, window_class, "", WS_CHILD | WS_VISIBLE | style, x, y, width, height, host_,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  EXPECT_NE(child, nullptr);
  return child;
}

platform::ui::RasterPicture StatwinTest::Shoot(HWND top_level) {
  platform::ui::RasterPicture picture;
  EXPECT_TRUE(platform::ui::ShootWindowTree(top_level, picture));
  return picture;
}

void ExpectGolden(const platform::ui::RasterPicture& actual, const std::string& name) {
  platform::testing::ExpectGoldenPicture(actual, STATWIN_TEST_DATA, name, "STATWIN_UPDATE_GOLDENS");
}

platform::ui::RasterPicture CloseBoxCorner(const platform::ui::RasterPicture& whole) {
  constexpr int kSide = 26;
  // Guards the subtraction below. For a picture 200 wide the part is columns 174 to 199 and rows 0
  // to 25.
  if (whole.width < kSide || whole.height < kSide) return {};
  return platform::testing::PartOfPicture(whole, RECT{whole.width - kSide, 0, whole.width, kSide});
}

platform::ui::RasterPicture ChildPart(const platform::ui::RasterPicture& whole, HWND top_level, HWND child) {
  RECT outer{}, inner{};
  GetWindowRect(top_level, &outer);
  GetWindowRect(child, &inner);
  // Both rectangles are in screen coordinates; the difference is the child's place in the picture,
  // whose origin is the window's outer corner.
  const int left = inner.left - outer.left, top = inner.top - outer.top;
  platform::ui::RasterPicture part;
  // A child reaching past the right or bottom edge is clipped, while one starting left of or above
  // the picture gives an empty result below.
  part.width = std::min<int>(inner.right - inner.left, whole.width - left);
  part.height = std::min<int>(inner.bottom - inner.top, whole.height - top);
  if (left < 0 || top < 0 || part.width <= 0 || part.height <= 0) return {};
  // Three bytes a pixel, rounded up to a multiple of four: 5 pixels take 15 bytes and a stride of
  // 16.
  part.stride = (static_cast<std::size_t>(part.width) * 3 + 3) & ~std::size_t{3};
  part.pixels.assign(part.stride * static_cast<std::size_t>(part.height), 0);
  for (int y = 0; y < part.height; ++y) {
    const BYTE* from = whole.pixels.data() + static_cast<std::size_t>(top + y) * whole.stride + 3 * std::size_t(left);
    std::copy(from, from + 3 * part.width, part.pixels.data() + static_cast<std::size_t>(y) * part.stride);
  }
  return part;
}

void PumpMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
}

void SetRegistryText(HKEY root, const std::string& key, const char* name, const std::string& value) {
  HKEY opened = nullptr;
  // A failure here leaves only this helper; the calling test runs on.
  ASSERT_EQ(RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened, nullptr),
            ERROR_SUCCESS);
  // The size counts the closing NUL, so "4.5" is stored as 4 bytes.
  RegSetValueExA(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>(value.size() + 1));
  RegCloseKey(opened);
}

void SetRegistryNumber(HKEY root, const std::string& key, const char* name, DWORD value) {
  HKEY opened = nullptr;
  ASSERT_EQ(RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(opened, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(opened);
}

bool ReadRegistryNumber(HKEY root, const std::string& key, const char* name, DWORD& value) {
  HKEY opened = nullptr;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  DWORD size = sizeof value, type = 0;
  // A value of another type counts as not found, so use `value` only when the result is true.
  const bool found = RegQueryValueExA(opened, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) ==
                         ERROR_SUCCESS && type == REG_DWORD;
  RegCloseKey(opened);
  return found;
}

}  // namespace statwin::testing
