// Icons and cursors: group resources, the image chosen for a size, broken
// resources, shared handles, drawing through the raster back end, the cursor.
#include <filesystem>
#include <vector>

#include "platform/last_error.h"
#include "platform/machine_root.h"
#include "platform/modules.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "platform/tests/ui/ui_fixture.h"
#include "platform/ui/gdi.h"
#include "platform/ui/icons.h"
#include "platform/ui/raster_dc.h"

namespace platform::ui::testing {
namespace {

// Loads icons and cursors from a resource-only module through the platform's Windows-style calls
// and checks the handles, the decoded pixels and the error codes. The fixture opens the module for
// every test, and the handles under test are mostly turned into an IconImage by `image_of`, whose
// pixels are then read with `colour_at` and `shows_through`. One test feeds hand-built image bytes
// straight to the reader, and another draws into a raster picture and reads that instead. Icon 700
// is the common sample: its 16 x 16 image is red and blue with a transparent corner, its 32 x 32
// image white.
constexpr COLORREF kIconRed = RGB(255, 0, 0);
constexpr COLORREF kIconBlue = RGB(0, 0, 255);
constexpr COLORREF kIconWhite = RGB(255, 255, 255);
constexpr COLORREF kIconGreen = RGB(0, 255, 0);

// Holds `uimenures.dll` open for the length of a test. The built modules must be installed before
// the load, since the DLL is looked up by its bare name.
class Icons : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ::platform::testing::InstallBuiltModules();
    // Loading as a data file gives access to the resources without running any of the module's
    // code.
    module_ = LoadLibraryExA("uimenures.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module_, nullptr);
  }
  void TearDown() override {
    // The check lets a test free the module itself, provided it also sets `module_` to null, as
    // the shared icon test does.
    if (module_) FreeLibrary(module_);
    UiTest::TearDown();
  }
  HMODULE module_ = nullptr;
};

// A failed read is recorded but does not stop the test, because EXPECT is not fatal.
IconImage image_of(HICON icon) {
  IconImage image;
  EXPECT_TRUE(GetIconImage(icon, image));
  return image;
}

// Pixels are stored row by row from the top, so (0, 8) in an image 16 wide is element 128. The
// point must lie inside the image.
COLORREF colour_at(const IconImage& image, int x, int y) {
  return image.colour[static_cast<std::size_t>(y * image.width + x)];
}
// A nonzero mask entry means the icon leaves that pixel to whatever is beneath it. The mask shares
// the row order of the colours.
bool shows_through(const IconImage& image, int x, int y) { return image.mask[static_cast<std::size_t>(y * image.width + x)] != 0; }

TEST_F(Icons, TheImageNearestTheAskedSizeIsChosenAndStretched) {
  struct Case {
    const char* what;
    int width, height;
    int bits;  // of the image chosen: 4 (16 x 16, red and blue) or 1 (32 x 32, white)
  };
  // At 24 both images are 8 pixels away, so the colour depth decides and the 4-bit one wins. At 30
  // the distances are 14 and 2, so the 32 x 32 image is taken and shrunk.
  const Case cases[] = {{"small", 16, 16, 4}, {"large", 32, 32, 1}, {"a tie goes to more colours", 24, 24, 4},
                        {"nearer the large one", 30, 30, 1}, {"the own size of the best", 0, 0, 1}};
  for (const auto& c : cases) {
    HICON icon = static_cast<HICON>(LoadImageA(module_, MAKEINTRESOURCEA(700), IMAGE_ICON, c.width, c.height, LR_DEFAULTCOLOR));
    ASSERT_NE(icon, nullptr) << c.what;
    IconImage image = image_of(icon);
    // A size of 0 asks for the image's own size, which for the best image of this group is 32.
    int expected = c.width ? c.width : 32;
    EXPECT_EQ(image.width, expected) << c.what;
    EXPECT_EQ(image.height, expected) << c.what;
    if (c.bits == 4) {
      EXPECT_TRUE(shows_through(image, 0, 0)) << c.what;
      // The bottom row is clear of the transparent corner. A quarter of the way across lies in the
      // red left half and the last column in the blue right half; at 24 these are x = 6 and x =
      // 23.
      EXPECT_EQ(colour_at(image, expected / 4, expected - 1), kIconRed) << c.what;
      EXPECT_EQ(colour_at(image, expected - 1, expected - 1), kIconBlue) << c.what;
      EXPECT_FALSE(shows_through(image, expected - 1, expected - 1)) << c.what;
    } else {
      EXPECT_EQ(colour_at(image, 0, 0), kIconWhite) << c.what;
      EXPECT_FALSE(shows_through(image, 0, 0)) << c.what;
    }
    EXPECT_TRUE(DestroyIcon(icon));
    // The handle value is used once more after the destroy, to show that it no longer names an
    // icon.
    EXPECT_FALSE(GetIconImage(icon, image));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ICON_HANDLE);
  }
}

TEST_F(Icons, BrokenOrMissingResourcesFailCleanly) {
  struct Case {
    const char* what;
    WORD id;
    DWORD error;
  };
  const Case cases[] = {{"a directory cut inside an entry", 701, ERROR_INVALID_DATA},
                        {"an image without its mask", 702, ERROR_INVALID_DATA},
                        {"no such group", 999, ERROR_RESOURCE_NAME_NOT_FOUND}};
  for (const auto& c : cases) {
    // Clearing the error first makes sure the code read below comes from this load and not from
    // the previous case.
    SetLastError(0);
    EXPECT_EQ(LoadIconA(module_, MAKEINTRESOURCEA(c.id)), nullptr) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  // A cursor group is not an icon group.
  EXPECT_EQ(LoadIconA(module_, MAKEINTRESOURCEA(143)), nullptr);
  // Group 700 exists, so it is the size of 300 that is refused here, with a parameter error
  // instead of a missing resource.
  EXPECT_EQ(LoadImageA(module_, MAKEINTRESOURCEA(700), IMAGE_ICON, 300, 300, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(LoadImageA(module_, MAKEINTRESOURCEA(700), IMAGE_BITMAP, 0, 0, 0), nullptr) << "an icon is no bitmap";
}

// One image: 16 x 16 at 4 bits, as the icon group's first entry.
std::vector<BYTE> four_bit_image(bool with_mask) {
  // The parts are a 40-byte header, 16 palette entries of 4 bytes, 16 rows of 8 bytes (two pixels
  // to a byte) and 16 mask rows of 4 bytes, 296 bytes in all. A mask row needs only 2 bytes but is
  // padded to a multiple of 4.
  std::vector<BYTE> bytes(40 + 16 * 4 + 16 * 8 + (with_mask ? 16 * 4 : 0), 0);
  // These are the little-endian header fields up to the depth: size 40, width 16, height 32, one
  // plane, 4 bits. The height counts the colour rows and the mask rows together, hence twice 16.
  // The remaining fields stay zero, which means uncompressed with a full palette.
  BYTE header[] = {40, 0, 0, 0, 16, 0, 0, 0, 32, 0, 0, 0, 1, 0, 4, 0};
  std::copy(std::begin(header), std::end(header), bytes.begin());
  // Palette entries are stored blue, green, red, so offset 2 within entry 1 is its red byte.
  bytes[40 + 4 * 1 + 2] = 255;  // colour 1 red
  bytes[40 + 64] = 0x11;  // the first stored row's two first pixels
  return bytes;
}

TEST_F(Icons, EveryShorterImageIsRefusedAndTheWholeOneReads) {
  auto bytes = four_bit_image(true);
  IconImage image;
  ASSERT_TRUE(ReadIconImage(bytes.data(), bytes.size(), true, image));
  EXPECT_EQ(image.colour[15 * 16], kIconRed);  // the first stored row is the bottom one
  EXPECT_EQ(image.colour[0], RGB(0, 0, 0));
  // Each length from 0 to 295 is tried, so the cut falls in turn inside the header, the palette,
  // the colours and the mask. The buffer itself stays whole; only the stated size shrinks.
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    SetLastError(0);
    EXPECT_FALSE(ReadIconImage(bytes.data(), size, true, image)) << size;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  }
  struct Change {
    const char* what;
    std::size_t at;
    BYTE value;
  };
  // The offsets point into the header: 14 is the depth, 12 the planes, 16 the compression, 8 the
  // doubled height, 4 the width, 32 the number of colours used and 0 the header's own size. A
  // 4-bit image can have at most 16 colours, so 17 is one too many.
  const Change changes[] = {{"depth 3", 14, 3},     {"two planes", 12, 2},    {"compressed", 16, 1},
                            {"odd height", 8, 31},  {"width 0", 4, 0},        {"too many colours", 32, 17},
                            {"a short header", 0, 12}};
  for (const auto& change : changes) {
    // A fresh copy for each case keeps a single byte wrong at a time, so a refusal can only be due
    // to that byte.
    auto broken = bytes;
    broken[change.at] = change.value;
    EXPECT_FALSE(ReadIconImage(broken.data(), broken.size(), true, image)) << change.what;
  }
  // The 16 x 16 image is asked for at 8 x 8 and must come out at that size. The same bytes are
  // refused below with 0x00020000 as the format version.
  HICON icon = CreateIconFromResourceEx(bytes.data(), static_cast<DWORD>(bytes.size()), TRUE, 0x00030000, 8, 8, 0);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(image_of(icon).width, 8);
  DestroyIcon(icon);
  EXPECT_EQ(CreateIconFromResourceEx(bytes.data(), static_cast<DWORD>(bytes.size()), TRUE, 0x00020000, 0, 0, 0), nullptr);
}

TEST_F(Icons, SharedIconsAreOneHandleThatLivesUntilItsModuleGoes) {
  HICON first = LoadIconA(module_, MAKEINTRESOURCEA(700));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(LoadIconA(module_, MAKEINTRESOURCEA(700)), first);
  // The call reports success yet leaves the icon alive, which the read after it proves.
  EXPECT_TRUE(DestroyIcon(first));  // a shared icon is not the caller's to destroy
  IconImage image;
  EXPECT_TRUE(GetIconImage(first, image));
  HICON copy = CopyIcon(first);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, first);
  FreeLibrary(module_);
  // Without this, TearDown would free the module a second time.
  module_ = nullptr;
  EXPECT_FALSE(GetIconImage(first, image));  // gone with its module
  EXPECT_TRUE(GetIconImage(copy, image));    // a copy is the caller's
  EXPECT_TRUE(DestroyIcon(copy));
  EXPECT_FALSE(DestroyIcon(copy));
}

TEST_F(Icons, EachLoadIsTheCallersOwnAndFollowsTheModuleFileAcrossUnloads) {
  // Unlike LoadIconA, LoadImageA without LR_SHARED makes a new icon on every call, so both handles
  // have to be destroyed.
  HICON first = static_cast<HICON>(LoadImageA(module_, MAKEINTRESOURCEA(700), IMAGE_ICON, 16, 16, 0));
  HICON second = static_cast<HICON>(LoadImageA(module_, MAKEINTRESOURCEA(700), IMAGE_ICON, 16, 16, 0));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(image_of(first).colour, image_of(second).colour);
  EXPECT_TRUE(DestroyIcon(first));
  EXPECT_EQ(colour_at(image_of(second), 0, 8), kIconRed);  // the other copy is untouched
  EXPECT_TRUE(DestroyIcon(second));

  // A module unloaded and its file replaced by one without the icon: the
  // next load reads the new file, even where the new module gets the old
  // handle value.
  const auto swapped = ::platform::SystemFolder() / "swapicons.dll";
  // The copy has a file name of its own, so replacing it later does not disturb `uimenures.dll`,
  // which the fixture still holds open.
  std::filesystem::copy_file(::platform::testing::TestModuleBuildFolder() / "uimenures.so", swapped,
                             std::filesystem::copy_options::overwrite_existing);
  HMODULE before = LoadLibraryExA("swapicons.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(before, nullptr);
  HICON icon = static_cast<HICON>(LoadImageA(before, MAKEINTRESOURCEA(700), IMAGE_ICON, 16, 16, 0));
  ASSERT_NE(icon, nullptr);
  EXPECT_TRUE(DestroyIcon(icon));
  // The module has to be unloaded before its file is overwritten, so that the next load opens the
  // new contents.
  FreeLibrary(before);
  std::filesystem::copy_file(::platform::testing::TestModuleBuildFolder() / "uilang.so", swapped,
                             std::filesystem::copy_options::overwrite_existing);
  HMODULE after = LoadLibraryExA("swapicons.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(after, nullptr);
  // Getting the old handle value again is possible but not required; the message only records
  // whether it happened, since a result remembered by handle would go wrong in just that case.
  EXPECT_EQ(LoadImageA(after, MAKEINTRESOURCEA(700), IMAGE_ICON, 16, 16, 0), nullptr) << "reused handle: " << (after == before);
  FreeLibrary(after);
}

TEST_F(Icons, CursorsComeWithTheirHotSpotAndTheClassCursorIsSetOverTheClient) {
  HCURSOR zoom = LoadCursorA(module_, MAKEINTRESOURCEA(143));
  ASSERT_NE(zoom, nullptr);
  IconImage image = image_of(zoom);
  EXPECT_FALSE(image.is_icon);
  EXPECT_EQ(image.hotspot.x, 5);
  EXPECT_EQ(image.hotspot.y, 7);
  // The two points lie on either side of the cursor's edge: (7, 7) belongs to the shape and (8, 8)
  // lets the screen through.
  EXPECT_FALSE(shows_through(image, 7, 7));
  EXPECT_TRUE(shows_through(image, 8, 8));

  HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
  HCURSOR cross = LoadCursorA(nullptr, IDC_CROSS);
  ASSERT_NE(arrow, nullptr);
  ASSERT_NE(cross, nullptr);
  EXPECT_NE(arrow, cross);
  EXPECT_EQ(LoadCursorA(nullptr, IDC_ARROW), arrow);
  EXPECT_NE(LoadIconA(nullptr, IDI_ASTERISK), nullptr);
  EXPECT_EQ(LoadCursorA(nullptr, MAKEINTRESOURCEA(1)), nullptr);

  // SetCursor returns the cursor it replaces, so starting from none makes the next return value
  // predictable.
  SetCursor(nullptr);
  EXPECT_EQ(SetCursor(zoom), nullptr);
  EXPECT_EQ(GetCursor(), zoom);

  WNDCLASSA window_class{};
  window_class.lpfnWndProc = DefWindowProcA;
  window_class.hCursor = cross;
  window_class.lpszClassName = "IconsCrossCursor";
  ASSERT_NE(RegisterClassA(&window_class), 0);
  HWND window = CreateWindowExA(0, "IconsCrossCursor", "c", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 150,
                                nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  // The low word of the last parameter is the hit-test code and the high word the mouse message.
  // Over the client area the class cursor `cross` is set; over the caption below it is the arrow.
  EXPECT_TRUE(DefWindowProcA(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), MAKELONG(HTCLIENT, WM_MOUSEMOVE)));
  EXPECT_EQ(GetCursor(), cross);
  EXPECT_TRUE(DefWindowProcA(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), MAKELONG(HTCAPTION, WM_MOUSEMOVE)));
  EXPECT_EQ(GetCursor(), arrow);
  // The window goes first, because a class cannot be unregistered while a window of it exists.
  DestroyWindow(window);
  UnregisterClassA("IconsCrossCursor", nullptr);
}

TEST_F(Icons, WindowIconsAreSetAndRead) {
  HWND window = MakeWindow("icons");
  HICON big = LoadIconA(module_, MAKEINTRESOURCEA(700));
  HICON small = static_cast<HICON>(LoadImageA(module_, MAKEINTRESOURCEA(700), IMAGE_ICON, 16, 16, 0));
  // WM_SETICON returns the icon it replaces, so 0 shows that none was set before. The two sizes
  // are kept apart.
  EXPECT_EQ(SendMessageA(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big)), 0);
  EXPECT_EQ(SendMessageA(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small)), 0);
  EXPECT_EQ(SendMessageA(window, WM_GETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(big));
  EXPECT_EQ(SendMessageA(window, WM_GETICON, ICON_SMALL, 0), reinterpret_cast<LRESULT>(small));
  // Only `small` belongs to this test; `big` came from LoadIconA and is shared.
  DestroyIcon(small);
}

TEST_F(Icons, DrawingCombinesTheColoursWithTheScreenThroughTheMask) {
  RasterDeviceContextFactory factory;
  // The factory is swapped before the window and its device context are made, so that the drawing
  // ends up in a picture that can be read. The former factory is put back after the snapshot.
  DeviceContextFactory* previous = SetDeviceContextFactory(&factory);
  HWND window = MakeWindow("draw", WS_POPUP | WS_VISIBLE, nullptr, 0, RECT{50, 50, 114, 90});
  HDC dc = GetDC(window);
  ASSERT_NE(dc, nullptr);
  RECT all{0, 0, 64, 40};
  // Green does not occur in the icon, so a green pixel in the picture can only be the background.
  HBRUSH green = CreateSolidBrush(kIconGreen);
  FillRect(dc, &all, green);
  DeleteObject(green);
  HICON icon = static_cast<HICON>(LoadImageA(module_, MAKEINTRESOURCEA(700), IMAGE_ICON, 16, 16, 0));
  // Width and height 0 without DI_DEFAULTSIZE draw the icon at its own 16 x 16. The second call
  // doubles it and covers x 30 to 61 and y 3 to 34, still inside the 64 x 40 window.
  ASSERT_TRUE(DrawIconEx(dc, 2, 3, icon, 0, 0, 0, nullptr, DI_NORMAL));
  ASSERT_TRUE(DrawIconEx(dc, 30, 3, icon, 32, 32, 0, nullptr, DI_NORMAL));
  ReleaseDC(window, dc);
  RasterPicture picture;
  ASSERT_TRUE(factory.Snapshot(window, picture));
  SetDeviceContextFactory(previous);
  // At its size: the top-left 4 x 4 shows the green beneath, red left, blue right.
  EXPECT_EQ(picture.At(2, 3), kIconGreen);
  // The icon starts at (2, 3), so this is its pixel (3, 3), the last of the transparent corner,
  // and the next check is (4, 4), the first red one on the diagonal.
  EXPECT_EQ(picture.At(5, 6), kIconGreen);
  EXPECT_EQ(picture.At(6, 7), kIconRed);
  EXPECT_EQ(picture.At(2 + 7, 3 + 15), kIconRed);
  EXPECT_EQ(picture.At(2 + 8, 3 + 15), kIconBlue);
  EXPECT_EQ(picture.At(2 + 16, 3), kIconGreen);  // nothing beyond the icon
  // Stretched twice: the transparent corner is 8 x 8.
  EXPECT_EQ(picture.At(30 + 7, 3 + 7), kIconGreen);
  // Halving the offsets gives the source pixel: (8, 8) comes from (4, 4), just past the corner,
  // and (16, 30) from (8, 15), the first blue column in the bottom row.
  EXPECT_EQ(picture.At(30 + 8, 3 + 8), kIconRed);
  EXPECT_EQ(picture.At(30 + 16, 3 + 30), kIconBlue);
  DestroyIcon(icon);
}

}  // namespace
}  // namespace platform::ui::testing
