// Bitmap resources: LoadImage(IMAGE_BITMAP) and LoadBitmap read packed DIBs
// checked against their resource size; the pixels reach the screen through a
// memory device context; toolbars take their pictures from a bitmap resource.
#include <vector>

#include "platform/last_error.h"
#include "platform/modules.h"
#include "platform/testing/installed_modules.h"
#include "platform/tests/ui/ui_fixture.h"
#include "platform/ui/bitmaps.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/icons.h"
#include "platform/ui/raster_dc.h"

namespace platform::ui::testing {
namespace {

// Loads bitmap resources from a module opened as data and compares their size, depth and pixels
// with tables of expected values. Pixels are judged by copying the bitmap into a window and
// reading that window back from a raster device context factory. The factory is swapped in before
// the window is made and swapped out in teardown, because it is a member and must not stay
// installed after the fixture is gone. Failure checks set the last error to 0 before each call, so
// the code they read was set by that call.
class BitmapResources : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ::platform::testing::InstallBuiltModules();
    // Opened for its resources only: no code of the module runs, yet the handle serves the
    // resource functions.
    module_ = LoadLibraryExA("uimenures.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module_, nullptr);
    previous_ = SetDeviceContextFactory(&factory_);
    window_ = MakeWindow("bitmaps", WS_POPUP | WS_VISIBLE, nullptr, 0, RECT{100, 100, 140, 130});
  }
  void TearDown() override {
    SetDeviceContextFactory(previous_);
    // Teardown also runs when an assertion stopped SetUp early, so the module may be null here.
    if (module_) FreeLibrary(module_);
    UiTest::TearDown();
  }
  // The bitmap copied to the window's top left corner, read back.
  RasterPicture shown(HBITMAP bitmap, int width, int height) {
    HDC dc = GetDC(window_);
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    EXPECT_TRUE(BitBlt(dc, 0, 0, width, height, memory, 0, 0, SRCCOPY));
    // A bitmap still selected into a device context cannot be deleted, so it is taken out before
    // the caller's DeleteObject, whose success the test checks.
    SelectObject(memory, previous);
    DeleteDC(memory);
    ReleaseDC(window_, dc);
    RasterPicture picture;
    EXPECT_TRUE(factory_.Snapshot(window_, picture));
    return picture;
  }

  HMODULE module_ = nullptr;
  RasterDeviceContextFactory factory_;
  DeviceContextFactory* previous_ = nullptr;
  HWND window_ = nullptr;
};

TEST_F(BitmapResources, LoadAtTheirOwnSizeAndShowTheirRowsTheRightWayUp) {
  struct Case {
    const char* what;
    WORD id;
    UINT type_flags;  // LR_ flags, or ~0u for LoadBitmap
    int width, height, bits;
    bool section;
    std::vector<COLORREF> pixels;  // row by row, top first
  };
  const COLORREF red = RGB(255, 0, 0), green = RGB(0, 128, 0), blue = RGB(0, 0, 255), white = RGB(255, 255, 255),
                 black = RGB(0, 0, 0), grey = RGB(128, 128, 128);
  // Bitmap 152 must give the same pixels as 150 although its rows are run lengths, so a decoding
  // slip shows up as a wrong colour at a known place.
  const Case cases[] = {
      {"4 bits stored bottom-up, by LoadBitmap", 150, ~0u, 4, 2, 4, false, {red, green, blue, white, black, black, black, black}},
      {"4 bits as a DIB section", 150, LR_CREATEDIBSECTION, 4, 2, 4, true, {red, green, blue, white, black, black, black, black}},
      {"24 bits stored top-down", 151, LR_DEFAULTCOLOR, 3, 2, 24, false, {red, green, blue, grey, grey, grey}},
      {"4-bit run lengths, by LoadBitmap", 152, ~0u, 4, 2, 4, false, {red, green, blue, white, black, black, black, black}},
      {"4-bit run lengths as a DIB section", 152, LR_CREATEDIBSECTION, 4, 2, 4, true,
       {red, green, blue, white, black, black, black, black}},
  };
  for (const Case& c : cases) {
    // LoadBitmap has no flags argument, so the marker ~0u picks it and is never passed to
    // LoadImage.
    HBITMAP bitmap = c.type_flags == ~0u ? LoadBitmapA(module_, MAKEINTRESOURCEA(c.id))
                                         : static_cast<HBITMAP>(LoadImageA(module_, MAKEINTRESOURCEA(c.id), IMAGE_BITMAP,
                                                                           0, 0, c.type_flags));
    ASSERT_NE(bitmap, nullptr) << c.what;
    BITMAP info{};
    ASSERT_EQ(GetObjectA(bitmap, sizeof info, &info), static_cast<int>(sizeof info)) << c.what;
    EXPECT_EQ(info.bmWidth, c.width) << c.what;
    EXPECT_EQ(info.bmHeight, c.height) << c.what;
    // The stored depth has to survive loading: a 4-bit resource stays at 4 bits and is not
    // converted to the screen's depth.
    EXPECT_EQ(info.bmBitsPixel, c.bits) << c.what;
    // GetObject gives a pointer to the pixels just for a DIB section; for other bitmaps bmBits is
    // null.
    EXPECT_EQ(info.bmBits != nullptr, c.section) << c.what;
    RasterPicture picture = shown(bitmap, c.width, c.height);
    // The table is read row by row from the top: in a bitmap 4 wide, x 2 and y 1 is entry 6. Rows
    // shown upside down would put black where red is expected.
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        EXPECT_EQ(picture.At(x, y), c.pixels[static_cast<std::size_t>(y * c.width + x)]) << c.what << " at " << x << "," << y;
    EXPECT_TRUE(DeleteObject(bitmap));
  }
  // Asking for the own size is the same as asking for none; another size is not offered.
  HANDLE own = LoadImageA(module_, MAKEINTRESOURCEA(150), IMAGE_BITMAP, 4, 2, 0);
  EXPECT_NE(own, nullptr);
  DeleteObject(own);
  SetLastError(0);
  // The resource is 4 by 2, so 8 by 4 would need stretching; the call is refused with its own
  // error code.
  EXPECT_EQ(LoadImageA(module_, MAKEINTRESOURCEA(150), IMAGE_BITMAP, 8, 4, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

TEST_F(BitmapResources, BrokenOrMissingOnesFailCleanly) {
  struct Case {
    const char* what;
    WORD id;
    DWORD error;
  };
  // The first three are found but hold bad data, while the last two are not found as bitmaps. Id
  // 700 belongs to another resource type, so the search goes by type as well as by number.
  const Case cases[] = {{"rows compressed in a form bitmaps do not use", 154, ERROR_INVALID_DATA},
                        {"run lengths claiming more bytes than they have", 155, ERROR_INVALID_DATA},
                        {"cut inside the colour table", 153, ERROR_INVALID_DATA},
                        {"an icon group's id is no bitmap", 700, ERROR_RESOURCE_NAME_NOT_FOUND},
                        {"no such bitmap", 999, ERROR_RESOURCE_NAME_NOT_FOUND}};
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(LoadBitmapA(module_, MAKEINTRESOURCEA(c.id)), nullptr) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
    // Cleared again, so the second loader has to set the error itself and cannot pass on what
    // LoadBitmap left.
    SetLastError(0);
    EXPECT_EQ(LoadImageA(module_, MAKEINTRESOURCEA(c.id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION), nullptr) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
}

TEST_F(BitmapResources, EveryShorterPackedBitmapIsRefusedAndTheWholeOneReads) {
  HRSRC found = FindResourceA(module_, MAKEINTRESOURCEA(150), RT_BITMAP);
  ASSERT_NE(found, nullptr);
  // The pointer leads into the loaded module and stays good while module_ is loaded; there is
  // nothing to free.
  const auto* data = static_cast<const BYTE*>(LockResource(LoadResource(module_, found)));
  DWORD size = SizeofResource(module_, found);
  // Starts at 0, so an empty buffer, whose data pointer may be null, must be refused as well, and
  // ends one byte short of the whole.
  for (DWORD cut = 0; cut < size; ++cut) {
    std::vector<BYTE> prefix(data, data + cut);  // exactly sized: a read beyond it is caught
    SetLastError(0);
    EXPECT_EQ(CreateBitmapFromPackedDib(prefix.data(), prefix.size(), false), nullptr) << cut << " bytes";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA) << cut << " bytes";
  }
  std::vector<BYTE> whole(data, data + size);
  // The full data must load, which shows that the refusals above came from the missing bytes
  // alone.
  HBITMAP bitmap = CreateBitmapFromPackedDib(whole.data(), whole.size(), true);
  ASSERT_NE(bitmap, nullptr);
  DeleteObject(bitmap);
}

TEST_F(BitmapResources, AToolbarTakesItsPicturesFromABitmapResourceByModuleAndId) {
  HWND toolbar = CreateWindowExA(0, TOOLBARCLASSNAME, "", WS_CHILD | WS_VISIBLE, 0, 0, 40, 30, window_, nullptr,
                                 nullptr, nullptr);
  ASSERT_NE(toolbar, nullptr);
  // The cell size is set before the strip is added because it decides the split: 4 pixels across
  // at 1 per cell make 4 pictures.
  SendMessageA(toolbar, TB_SETBITMAPSIZE, 0, MAKELONG(1, 2));
  // With a module handle in the first field, the second is a resource id; with a null one it would
  // be taken as a bitmap handle.
  TBADDBITMAP strip{module_, 150};
  // The result is the index of the first picture added, so 0 is success on an empty list.
  EXPECT_EQ(SendMessageA(toolbar, TB_ADDBITMAP, 4, reinterpret_cast<LPARAM>(&strip)), 0);
  auto images = reinterpret_cast<HIMAGELIST>(SendMessageA(toolbar, TB_GETIMAGELIST, 0, 0));
  EXPECT_EQ(ImageList_GetImageCount(images), 4) << "one 1 x 2 cell per pixel column";
  TBADDBITMAP missing{module_, 999};
  EXPECT_EQ(SendMessageA(toolbar, TB_ADDBITMAP, 1, reinterpret_cast<LPARAM>(&missing)), -1);
  // The failed add left the list as it was, with no blank cells put in for the missing bitmap.
  EXPECT_EQ(ImageList_GetImageCount(images), 4);
}

}  // namespace
}  // namespace platform::ui::testing
