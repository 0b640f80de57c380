// A library freed while windows of its classes live: they are destroyed
// first, while its code is still there, and its classes go with it.
#include "platform/exports.h"
#include "platform/last_error.h"
#include "platform/modules.h"
#include "platform/testing/installed_modules.h"
#include "platform/tests/ui/ui_fixture.h"

namespace platform::ui::testing {
namespace {

std::vector<HWND> g_destroyed;
void record_destroyed(HWND window) { g_destroyed.push_back(window); }

using ModuleWindows = UiTest;

TEST_F(ModuleWindows, FreeingALibraryDestroysItsWindowsBeforeItsDetach) {
  ::platform::testing::InstallBuiltModules();
  HMODULE module = LoadLibraryA("uiwinmod.dll");
  ASSERT_NE(module, nullptr);
  using Make = HWND (*)(HINSTANCE, void (*)(HWND));
  auto make = EntryAs<Make>(GetProcAddress(module, MAKEINTRESOURCEA(1)));
  ASSERT_NE(make, nullptr);
  g_destroyed.clear();
  HWND window = make(module, record_destroyed);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(FreeLibrary(module));
  EXPECT_EQ(g_destroyed, std::vector<HWND>{window});
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(SendMessageA(window, WM_USER, 0, 0), 0);  // nothing left to call into
  EXPECT_EQ(CreateWindowExA(0, "ModuleWindow", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
}

}  // namespace
}  // namespace platform::ui::testing
