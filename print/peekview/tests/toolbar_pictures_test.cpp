// The view toolbars' button pictures: one 21 x 18 cell a button, each a
// picture of its own, so that a person tells the commands apart.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/byte_order.h"
#include "platform/modules.h"
#include "platform/resources.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"

namespace peekview::testing {
namespace {

TEST(ToolbarPictures, EveryButtonHasAPictureOfItsOwn) {
  platform::testing::ScopedMachineRoot root;
  platform::testing::InstallBuiltModules();
  HMODULE library = LoadLibraryA("peekview.dll");
  ASSERT_NE(library, nullptr);
  const struct {
    int bitmap;
    int buttons;
  } toolbars[] = {{131, 9}, {168, 7}};
  for (const auto& toolbar : toolbars) {
    HRSRC found = FindResourceA(library, MAKEINTRESOURCEA(toolbar.bitmap), RT_BITMAP);
    ASSERT_NE(found, nullptr) << toolbar.bitmap;
    const auto* bytes = static_cast<const std::uint8_t*>(LockResource(LoadResource(library, found)));
    const DWORD size = SizeofResource(library, found);
    platform::ByteReader header(bytes, size);
    // A bitmap resource starts at its info header, with no file header before it. Skipping the
    // 4-byte header size leads to width and height, and the 2 bytes skipped further on are the
    // plane count.
    header.skip(4);
    const std::int32_t width = static_cast<std::int32_t>(header.u32());
    const std::int32_t height = static_cast<std::int32_t>(header.u32());
    header.skip(2);
    const int bits = header.u16();
    ASSERT_TRUE(header.ok()) << toolbar.bitmap;
    ASSERT_EQ(width, 21 * toolbar.buttons) << toolbar.bitmap;
    ASSERT_EQ(height, 18) << toolbar.bitmap;
    ASSERT_EQ(bits, 24) << toolbar.bitmap;
    // Rows are padded to a multiple of 4 bytes: nine buttons are 189 pixels, 567 bytes, stride
    // 568; seven are 147 pixels, 441 bytes, stride 444.
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    // Checked before the pixels are read, since the loops below index by stride and cell alone.
    ASSERT_GE(size, 40 + stride * 18) << toolbar.bitmap;
    const std::uint8_t* pixels = bytes + 40;
    std::vector<std::vector<std::uint8_t>> cells(static_cast<std::size_t>(toolbar.buttons));
    for (int cell = 0; cell < toolbar.buttons; ++cell)
      for (int y = 0; y < 18; ++y) {
        // A cell takes 63 bytes from each row. The rows are read in stored order, which is the
        // same for each cell, so bottom-up storage does not affect the comparison.
        const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(cell) * 21 * 3;
        cells[static_cast<std::size_t>(cell)].insert(cells[static_cast<std::size_t>(cell)].end(), row, row + 21 * 3);
      }
    // Each pair is compared once: 36 pairs for nine buttons, 21 for seven.
    for (int a = 0; a < toolbar.buttons; ++a)
      for (int b = a + 1; b < toolbar.buttons; ++b)
        EXPECT_NE(cells[static_cast<std::size_t>(a)], cells[static_cast<std::size_t>(b)])
            << "toolbar " << toolbar.bitmap << ": buttons " << a << " and " << b << " look alike";
  }
  FreeLibrary(library);
}

}  // namespace
}  // namespace peekview::testing
