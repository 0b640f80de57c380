// Drawing objects, device contexts, text metrics and the recording back end.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/last_error.h"
#include "platform/mul_div.h"
#include "platform/registry.h"
#include "platform/tests/ui/ui_fixture.h"
#include "platform/ui/dc_recording.h"
#include "platform/ui/dib_checks.h"
#include "platform/ui/dib_run_length.h"
#include "platform/ui/gdi.h"

namespace platform::ui::testing {
namespace {

using Gdi = UiTest;

// The negative height asks for an em of that many pixels: 8 points at 96 dots an inch are 8 * 96 /
// 72 = 10.67, which MulDiv rounds to 11, so the font is made with height -11.
HFONT dialog_font(int points = 8) {
  return CreateFontA(-MulDiv(points, 96, 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "MS Sans Serif");
}

// Holds a display depth for one test.
struct ScopedDepth {
  // The initialiser reads the old depth before the body changes it. The destructor puts it back
  // also when a failed assertion leaves the test early.
  explicit ScopedDepth(int bits) : previous(DisplayDepth()) { SetDisplayDepth(bits); }
  ~ScopedDepth() { SetDisplayDepth(previous); }
  int previous;
};

TEST_F(Gdi, TextMeasuresAFixedAdvancePerCharacterFromTheFontHeight) {
  HDC dc = GetDC(nullptr);
  ASSERT_NE(dc, nullptr);
  HFONT font = dialog_font();
  HGDIOBJ previous = SelectObject(dc, font);
  ASSERT_NE(previous, nullptr);
  SIZE size{};
  ASSERT_TRUE(GetTextExtentPoint32A(dc, "Total : 12", 10, &size));
  // Ten characters at 6 pixels each; the space and the colon take a full cell like the letters.
  EXPECT_EQ(size.cx, 60);
  EXPECT_EQ(size.cy, 13);
  TEXTMETRICA metrics{};
  ASSERT_TRUE(GetTextMetricsA(dc, &metrics));
  EXPECT_EQ(metrics.tmHeight, 13);
  EXPECT_EQ(metrics.tmAveCharWidth, 6);
  EXPECT_EQ(metrics.tmAscent + metrics.tmDescent, 13);
  SelectObject(dc, previous);
  EXPECT_TRUE(DeleteObject(font));

  struct Case {
    LONG height;
    LONG width;
    LONG cell_height;
    LONG advance;
  } cases[] = {
      {0, 0, 13, 6},     // the default size is the dialog font's
      {13, 0, 13, 6},    // a positive height is the whole cell
      {-11, 0, 13, 6},   // a negative one is the em
      {-16, 0, 19, 9},   // 12 points
      {-11, 8, 13, 8},   // an asked width wins
  };
  for (const Case& c : cases) {
    HFONT sized = CreateFontA(c.height, c.width, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    SelectObject(dc, sized);
    SIZE one{};
    GetTextExtentPoint32A(dc, "abc", 3, &one);
    // The text has three characters, so the 12 point font with its advance of 9 must measure 27.
    EXPECT_EQ(one.cx, 3 * c.advance) << c.height;
    EXPECT_EQ(one.cy, c.cell_height) << c.height;
    // The stock font takes the place of the sized one first, so the context does not go on holding
    // a font whose handle is deleted.
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(sized);
  }
  ReleaseDC(nullptr, dc);
}

TEST_F(Gdi, AnEightBitDisplayReportsAPaletteAndTwentyFourBitsNone) {
  {
    // The guard lives only to the end of the inner block, so the checks after that block see the
    // depth that was set before it.
    ScopedDepth depth(8);
    HDC dc = GetDC(nullptr);
    EXPECT_TRUE(GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE);
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 8);
    EXPECT_EQ(GetDeviceCaps(dc, SIZEPALETTE), 256);
    HDC memory = CreateCompatibleDC(dc);
    EXPECT_TRUE(GetDeviceCaps(memory, RASTERCAPS) & RC_PALETTE);
    DeleteDC(memory);
    ReleaseDC(nullptr, dc);
  }
  HDC dc = GetDC(nullptr);
  EXPECT_FALSE(GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE);
  EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 24);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
  ReleaseDC(nullptr, dc);
  // A depth of 16 is refused by the return value.
  EXPECT_FALSE(SetDisplayDepth(16));
}

TEST_F(Gdi, HandlesAreCheckedAndObjectsOutliveTheirHandleWhileSelected) {
  HDC dc = GetDC(nullptr);
  GetStockObject(BLACK_BRUSH);
  // Later counts are compared with this one, so objects that already exist do not disturb the
  // test.
  const std::size_t live = LiveGdiObjectCount();
  HPEN pen = CreatePen(PS_DASH, 1, RGB(1, 2, 3));
  HBRUSH brush = CreateSolidBrush(RGB(9, 8, 7));
  EXPECT_EQ(LiveGdiObjectCount(), live + 2) << "made objects count, stock ones never";
  EXPECT_EQ(GetObjectType(pen), OBJ_PEN);
  EXPECT_EQ(GetObjectType(brush), OBJ_BRUSH);
  EXPECT_EQ(GetObjectType(dc), OBJ_DC);
  SelectObject(dc, pen);
  // Deleting a selected pen succeeds and ends its handle at once, while the context keeps the pen
  // itself. The lines below check both sides: the handle has no type and cannot be selected again,
  // yet the context still names it as its current pen and draws a line.
  EXPECT_TRUE(DeleteObject(pen));
  EXPECT_FALSE(DeleteObject(pen));  // once only
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GetObjectType(pen), 0u);
  EXPECT_EQ(SelectObject(dc, pen), nullptr);          // a stale handle selects nothing
  EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), pen);       // the context still draws with it
  EXPECT_TRUE(MoveToEx(dc, 0, 0, nullptr));
  EXPECT_TRUE(LineTo(dc, 5, 5));
  EXPECT_TRUE(DeleteObject(brush));
  // The pen is still selected into the context here, so the count follows live handles, not
  // objects still in use.
  EXPECT_EQ(LiveGdiObjectCount(), live) << "deleted objects no longer count";
  RECT r{0, 0, 4, 4};
  EXPECT_EQ(FillRect(dc, &r, brush), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(SelectObject(dc, reinterpret_cast<HGDIOBJ>(0x1234)), nullptr);
  EXPECT_EQ(FillRect(reinterpret_cast<HDC>(0x4321), &r, GetSysColorBrush(COLOR_WINDOW)), 0);
  EXPECT_FALSE(DeleteObject(dc));  // contexts go with ReleaseDC or DeleteDC
  // Deleting a stock object reports success but does nothing, so code that deletes whatever brush
  // it was given does no damage.
  EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(GetObjectType(GetStockObject(BLACK_BRUSH)), OBJ_BRUSH);  // stock objects stay
  EXPECT_EQ(ReleaseDC(nullptr, dc), 1);
  // A second release of the same context finds nothing to release and returns 0, and a query
  // through the old handle also gives 0.
  EXPECT_EQ(ReleaseDC(nullptr, dc), 0);
  EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 0);
}

// The log keeps the latest calls in order: before it is full, and once the
// oldest give way, across the blocks the log is kept in.
TEST_F(Gdi, TheRecordingLogKeepsTheLatestCallsInOrder) {
  HDC dc = GetDC(nullptr);
  ASSERT_NE(dc, nullptr);
  // Draws one line per number and hides the number in the end point: 30005 becomes x = 5, y = 1.
  // MoveToEx adds nothing to the log, so the number of log entries equals the number of loop
  // passes.
  auto record = [&](long long from, long long to) {
    for (long long i = from; i < to; ++i) {
      MoveToEx(dc, 0, 0, nullptr);
      LineTo(dc, static_cast<int>(i % 30000), static_cast<int>(i / 30000));
    }
  };
  // Expects count calls numbered upwards from first, rebuilding each number's end point from
  // args[2] and args[3]. A failed assertion leaves only this lambda, not the test that calls it.
  auto check = [](long long first, std::size_t count) {
    auto calls = RecordedCalls();
    ASSERT_EQ(calls.size(), count);
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const long long n = first + static_cast<long long>(i);
      ASSERT_EQ(calls[i].call, "LineTo") << i;
      ASSERT_EQ((std::vector<long long>{calls[i].args[2], calls[i].args[3]}), (std::vector<long long>{n % 30000, n / 30000})) << i;
    }
  };
  for (int round = 0; round < 2; ++round) {  // the second after the log was cleared
    SCOPED_TRACE(round);
    ClearRecordedCalls();
    check(0, 0);
    record(0, 700);
    check(0, 700);
    // With 300 calls more than the log holds, numbers 0 to 299 must have given way, so the oldest
    // one kept is 300. Recording goes on from 700 without a clear, so the log passes from partly
    // filled to full in one run.
    const long long total = static_cast<long long>(kMaxRecordedCalls) + 300;
    record(700, total);
    check(total - static_cast<long long>(kMaxRecordedCalls), kMaxRecordedCalls);
  }
  ClearRecordedCalls();
  ReleaseDC(nullptr, dc);
}

TEST_F(Gdi, PaintingRecordsEachCallWithItsClipObjectsAndModes) {
  HWND window = MakeWindow("paint", WS_POPUP | WS_VISIBLE, nullptr, 0, RECT{100, 50, 300, 150});
  // Takes the messages already waiting, so that the area invalidated below is not mixed with an
  // earlier update area.
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  RECT area{10, 10, 60, 40};
  InvalidateRect(window, &area, FALSE);
  // Cleared after the messages are dispatched, since drawing done while handling them would
  // otherwise stand ahead of the three calls checked below.
  ClearRecordedCalls();
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  ASSERT_NE(dc, nullptr);
  HPEN pen = CreatePen(PS_DASHDOT, 1, RGB(255, 0, 0));
  HFONT font = dialog_font();
  SelectObject(dc, pen);
  SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 255));
  RECT fill{0, 0, 200, 100};
  FillRect(dc, &fill, GetSysColorBrush(COLOR_BTNFACE));
  TextOutA(dc, 20, 15, "Total : 12", 10);
  // Moves the origin for the calls that follow: the line from (0, 0) lands at y = 5 of the client
  // area, above the update area's top of 10.
  SetViewportOrgEx(dc, 5, 5, nullptr);
  MoveToEx(dc, 0, 0, nullptr);
  LineTo(dc, 100, 0);
  EndPaint(window, &paint);

  auto calls = RecordedCalls();
  // Selecting objects, setting modes and colours, moving the origin and moving the pen position
  // leave no entries of their own. Their effect shows in the state stored with each drawing call.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].call, "FillRect");
  EXPECT_EQ(calls[0].window, window);
  EXPECT_TRUE(SameRect(calls[0].clip, area));  // the whole client asked, the update area drawn
  // TextOutA is logged under the name of the more general call.
  EXPECT_EQ(calls[1].call, "ExtTextOut");
  EXPECT_EQ(calls[1].text, "Total : 12");
  EXPECT_EQ((std::vector<long long>{calls[1].args[0], calls[1].args[1]}), (std::vector<long long>{20, 15}));
  EXPECT_TRUE(SameRect(calls[1].clip, RECT{20, 15, 60, 28}));  // 60 x 13, cut at the update area
  EXPECT_EQ(calls[1].font, font);
  // An entry carries the objects selected at that moment, also those the call does not draw with,
  // such as the pen of a text call.
  EXPECT_EQ(calls[1].pen, pen);
  EXPECT_EQ(calls[1].background_mode, TRANSPARENT);
  EXPECT_EQ(calls[1].text_colour, RGB(0, 0, 255));
  EXPECT_EQ(calls[2].call, "LineTo");
  // A call that is clipped away completely is still logged, with an empty clip.
  EXPECT_TRUE(SameRect(calls[2].clip, RECT{}));  // y = 5 lies above the update area
  DeleteObject(pen);
  DeleteObject(font);
}

// The log keeps the latest calls, oldest first, with every argument, also
// once it is full and the oldest calls give way.
TEST_F(Gdi, TheLogKeepsTheLatestCallsOldestFirst) {
  HDC dc = GetDC(nullptr);
  ClearRecordedCalls();
  const std::size_t over = 3;
  for (std::size_t i = 0; i < kMaxRecordedCalls + over; ++i) {
    // The left and top edges carry the call's number: 1234 becomes left = 234, top = 1.
    RECT area{static_cast<LONG>(i % 1000), static_cast<LONG>(i / 1000), 2000, 2000};
    FillRect(dc, &area, GetSysColorBrush(COLOR_BTNFACE));
  }
  BITMAPINFO info{};
  info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 1, 1, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  // One pixel of 24 bits takes 3 bytes, and rows of a bitmap are padded to a multiple of 4.
  const BYTE pixel[4] = {};
  SetDIBitsToDevice(dc, 1, 2, 1, 1, 0, 0, 0, 1, pixel, &info, DIB_RGB_COLORS);
  const auto calls = RecordedCalls();
  ASSERT_EQ(calls.size(), kMaxRecordedCalls);
  EXPECT_EQ(calls.front().call, "FillRect");
  // The loop makes three calls more than the log holds and the bitmap call makes one more, so
  // calls 0 to 3 are gone and the oldest one left is number 4.
  EXPECT_EQ(calls.front().args[0], static_cast<long long>((over + 1) % 1000)) << "the oldest kept";
  EXPECT_EQ(calls.front().args[1], static_cast<long long>((over + 1) / 1000));
  // The entry before the newest is the loop's last FillRect, whose number is kMaxRecordedCalls +
  // 2.
  EXPECT_EQ(calls[calls.size() - 2].args[0], static_cast<long long>((kMaxRecordedCalls + over - 1) % 1000));
  EXPECT_EQ(calls.back().call, "SetDIBitsToDevice");
  // The first eight values are the call's own position, size, source and scan line arguments; the
  // last three come from the bitmap's header, ending with its 24 bits per pixel.
  EXPECT_EQ(calls.back().args, (std::vector<long long>{1, 2, 1, 1, 0, 0, 0, 1, 1, 1, 24}));
  ClearRecordedCalls();
  EXPECT_TRUE(RecordedCalls().empty());
  RECT one{0, 0, 1, 1};
  FillRect(dc, &one, GetSysColorBrush(COLOR_BTNFACE));
  // After a clear of the full log, the next call is the single entry, so no old entry comes back.
  ASSERT_EQ(RecordedCalls().size(), 1u);
  EXPECT_EQ(RecordedCalls().front().args[2], 1);
  ReleaseDC(nullptr, dc);
}

TEST_F(Gdi, SaveAndRestoreBringBackObjectsModesAndClip) {
  HDC dc = GetDC(nullptr);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  SelectObject(dc, red);
  SetBkColor(dc, RGB(1, 1, 1));
  // SaveDC returns the depth of the stack of saved states, counted from 1. This first state holds
  // the red brush and the first colour, with no clip set.
  int first = SaveDC(dc);
  EXPECT_EQ(first, 1);
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  SelectObject(dc, blue);
  SetBkColor(dc, RGB(2, 2, 2));
  EXPECT_EQ(IntersectClipRect(dc, 10, 10, 50, 50), SIMPLEREGION);
  EXPECT_EQ(SaveDC(dc), 2);
  // Taking x from 10 to 20 off a box that spans 10 to 50 leaves one rectangle, so the region stays
  // simple.
  EXPECT_EQ(ExcludeClipRect(dc, 10, 10, 20, 50), SIMPLEREGION);  // a cut along one side trims
  RECT box;
  GetClipBox(dc, &box);
  EXPECT_TRUE(SameRect(box, RECT{20, 10, 50, 50}));
  // A negative number counts back from the newest state, so -1 takes off the second one and brings
  // back the clip before the cut.
  EXPECT_TRUE(RestoreDC(dc, -1));
  GetClipBox(dc, &box);
  EXPECT_TRUE(SameRect(box, RECT{10, 10, 50, 50}));
  // A positive number names a state by its depth. Restoring it removes it from the stack as well,
  // which is why asking for state 1 again fails below.
  EXPECT_TRUE(RestoreDC(dc, first));
  EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), red);
  EXPECT_EQ(GetBkColor(dc), RGB(1, 1, 1));
  GetClipBox(dc, &box);
  // Without a clip of its own the context covers the whole screen, here 1024 x 768.
  EXPECT_TRUE(SameRect(box, RECT{0, 0, 1024, 768}));
  EXPECT_FALSE(RestoreDC(dc, 1));  // nothing saved any more
  EXPECT_FALSE(RestoreDC(dc, 0));
  // The rectangle lies right of the screen, so nothing is left to draw on.
  EXPECT_EQ(IntersectClipRect(dc, 2000, 0, 2100, 10), NULLREGION);
  ReleaseDC(nullptr, dc);
  DeleteObject(red);
  DeleteObject(blue);
}

TEST_F(Gdi, StretchModeIsKeptSavedAndRecorded) {
  HDC dc = GetDC(nullptr);
  EXPECT_EQ(GetStretchBltMode(dc), BLACKONWHITE);
  ClearRecordedCalls();
  // The setter returns the mode it replaces, so each call here also checks the one before it.
  EXPECT_EQ(SetStretchBltMode(dc, COLORONCOLOR), BLACKONWHITE);
  const int saved = SaveDC(dc);
  EXPECT_EQ(SetStretchBltMode(dc, HALFTONE), COLORONCOLOR);
  EXPECT_TRUE(RestoreDC(dc, saved));
  EXPECT_EQ(GetStretchBltMode(dc), COLORONCOLOR);
  // Clears the last error, so that the code read below must come from the refused call.
  SetLastError(0);
  EXPECT_EQ(SetStretchBltMode(dc, 5), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(GetStretchBltMode(dc), COLORONCOLOR);
  const auto calls = RecordedCalls();
  // The two accepted changes are logged. The refused mode is not, and neither is the change that
  // RestoreDC makes.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].call, "SetStretchBltMode");
  EXPECT_EQ(calls[0].args, std::vector<long long>{COLORONCOLOR});
  ReleaseDC(nullptr, dc);
}

// What the enumeration callback saw, and the value it is to return. The test passes its address
// through the callback's LPARAM.
struct FamilySeen {
  std::vector<std::string> faces;
  std::vector<DWORD> types;
  int answer = 1;
};

int CALLBACK NoteFamily(const LOGFONTA* font, const TEXTMETRICA* metrics, DWORD type, LPARAM data) {
  auto& seen = *reinterpret_cast<FamilySeen*>(data);
  seen.faces.emplace_back(font->lfFaceName);
  seen.types.push_back(type);
  EXPECT_GT(metrics->tmHeight, 0);
  // The cast is possible because the plain LOGFONTA is the first member of the extended record
  // that the enumeration passes.
  EXPECT_EQ(reinterpret_cast<const ENUMLOGFONTEXA*>(font)->elfLogFont.lfCharSet, ANSI_CHARSET);
  return seen.answer;
}

TEST_F(Gdi, FontFamiliesListTheOneRasterFamilyByCharacterSetAndFace) {
  struct Case {
    BYTE char_set;
    const char* face;
    int answer;
    int listed;
    int result;
  };
  // An empty face asks for any family, and the face is matched without regard to case. The result
  // is the callback's last answer, such as 7 or 0; when no family matches, the callback is not
  // called and the result is 1.
  const Case cases[] = {
      {DEFAULT_CHARSET, "", 1, 1, 1},        {ANSI_CHARSET, "", 7, 1, 7},
      {ANSI_CHARSET, "system", 0, 1, 0},     {ANSI_CHARSET, "Arial", 1, 0, 1},
      {SHIFTJIS_CHARSET, "", 1, 0, 1},
  };
  HDC screen = GetDC(nullptr);
  ASSERT_NE(screen, nullptr);
  HGDIOBJ selected = GetCurrentObject(screen, OBJ_FONT);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.face) + " in set " + std::to_string(c.char_set));
    LOGFONTA wanted{};
    wanted.lfCharSet = c.char_set;
    // Copies at most LF_FACESIZE - 1 characters into a zeroed record, so the name always ends with
    // a zero.
    std::strncpy(wanted.lfFaceName, c.face, LF_FACESIZE - 1);
    FamilySeen seen;
    seen.answer = c.answer;
    EXPECT_EQ(EnumFontFamiliesExA(screen, &wanted, NoteFamily, reinterpret_cast<LPARAM>(&seen), 0), c.result);
    ASSERT_EQ(seen.faces.size(), static_cast<std::size_t>(c.listed));
    if (c.listed) {
      EXPECT_EQ(seen.faces[0], "System");
      EXPECT_EQ(seen.types[0], RASTER_FONTTYPE);
    }
    EXPECT_EQ(GetCurrentObject(screen, OBJ_FONT), selected);  // the context's font is given back
  }
  LOGFONTA any{};
  any.lfCharSet = DEFAULT_CHARSET;
  EXPECT_EQ(EnumFontFamiliesExA(screen, &any, nullptr, 0, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // The call must refuse a null context before it reaches the callback, because NoteFamily would
  // follow the null pointer it is given as data.
  EXPECT_EQ(EnumFontFamiliesExA(nullptr, &any, NoteFamily, 0, 0), 0);
  ReleaseDC(nullptr, screen);
}

TEST_F(Gdi, MemoryContextsTakeBitmapsAndMeasureByThem) {
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  EXPECT_EQ(GetObjectType(memory), OBJ_MEMDC);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 300, 200);
  ASSERT_NE(bitmap, nullptr);
  BITMAP record{};
  ASSERT_EQ(GetObjectA(bitmap, sizeof record, &record), static_cast<int>(sizeof record));
  EXPECT_EQ(record.bmWidth, 300);
  EXPECT_EQ(record.bmBitsPixel, 24);
  // Selecting returns the bitmap the context had from the start. It is kept so that it can be
  // selected back, which frees the test's bitmap before it is deleted.
  HGDIOBJ own = SelectObject(memory, bitmap);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(GetObjectType(own), OBJ_BITMAP);
  RECT box;
  GetClipBox(memory, &box);
  // The clip box of a memory context follows the selected bitmap's size, not the screen's.
  EXPECT_TRUE(SameRect(box, RECT{0, 0, 300, 200}));
  EXPECT_EQ(SelectObject(memory, own), bitmap);
  EXPECT_EQ(SelectObject(screen, bitmap), nullptr);  // only memory contexts hold bitmaps
  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_TRUE(DeleteDC(memory));
  EXPECT_FALSE(DeleteDC(memory));
  // One over the largest side of 16384 that the header checks below also use.
  EXPECT_EQ(CreateCompatibleBitmap(screen, 16385, 10), nullptr);
  EXPECT_EQ(CreateCompatibleBitmap(screen, 10, 0), nullptr);
  ReleaseDC(nullptr, screen);
}

// One header and the sizes handed in with it. The two sizes at the end are 0 in most cases and are
// then worked out by the test, so a case states a size only when that size is the point.
struct HeaderCase {
  const char* what;
  LONG width;
  LONG height;
  WORD planes;
  WORD bits;
  DWORD compression;
  DWORD colours_used;
  DWORD size_image;
  std::size_t info_size;  // 0: header plus the claimed table
  std::size_t bits_size;  // 0: just the image
  bool good;
};

TEST(DibChecks, HeadersTablesAndBitsMustFitTheirSizes) {
  const HeaderCase cases[] = {
      {"24-bit bottom-up", 3, 2, 1, 24, BI_RGB, 0, 0, 0, 0, true},
      {"32-bit top-down", 3, -2, 1, 32, BI_RGB, 0, 0, 0, 0, true},
      {"8-bit with 16 colours", 5, 5, 1, 8, BI_RGB, 16, 0, 0, 0, true},
      {"1-bit", 17, 1, 1, 1, BI_RGB, 0, 0, 0, 0, true},
      {"32-bit with masks", 2, 2, 1, 32, BI_BITFIELDS, 0, 0, 0, 0, true},
      {"largest side", 16384, 1, 1, 24, BI_RGB, 0, 0, 0, 0, true},
      {"side over the largest", 16385, 1, 1, 24, BI_RGB, 0, 0, 0, 0, false},
      {"height over the largest", 1, -16385, 1, 24, BI_RGB, 0, 0, 0, 0, false},
      {"no width", 0, 1, 1, 24, BI_RGB, 0, 0, 0, 0, false},
      {"no height", 1, 0, 1, 24, BI_RGB, 0, 0, 0, 0, false},
      {"two planes", 1, 1, 2, 24, BI_RGB, 0, 0, 0, 0, false},
      {"seven bits", 1, 1, 1, 7, BI_RGB, 0, 0, 0, 0, false},
      {"more colours than the depth has", 1, 1, 1, 4, BI_RGB, 17, 0, 0, 0, false},
      {"masks on 24 bits", 1, 1, 1, 24, BI_BITFIELDS, 0, 0, 0, 0, false},
      {"run lengths of 8 bits, as long as the bits given", 4, 4, 1, 8, BI_RLE8, 0, 0, 0, 0, true},
      {"run lengths of 4 bits", 4, 4, 1, 4, BI_RLE4, 0, 0, 0, 0, true},
      {"run lengths longer than the bits given", 4, 4, 1, 8, BI_RLE8, 0, 65, 0, 64, false},
      {"run lengths of 8 bits on 4", 4, 4, 1, 4, BI_RLE8, 0, 0, 0, 0, false},
      {"run lengths of 4 bits on 8", 4, 4, 1, 8, BI_RLE4, 0, 0, 0, 0, false},
      {"run lengths from the top row down", 4, -4, 1, 8, BI_RLE8, 0, 0, 0, 0, false},
      {"table cut short", 5, 5, 1, 8, BI_RGB, 0, 0, 40 + 255 * 4, 0, false},
      {"bits one byte short", 3, 2, 1, 24, BI_RGB, 0, 0, 0, 23, false},
      {"image size below the rows", 3, 2, 1, 24, BI_RGB, 0, 20, 0, 0, false},
  };
  for (const HeaderCase& c : cases) {
    // Room for the header, a full table of 256 colours and 12 bytes more, all zero, so each case's
    // claimed table lies inside the buffer.
    std::vector<BYTE> info(40 + 256 * 4 + 12, 0);
    BITMAPINFOHEADER header{40, c.width, c.height, c.planes, c.bits, c.compression, c.size_image, 0, 0,
                            c.colours_used, 0};
    std::memcpy(info.data(), &header, sizeof header);
    auto* bi = reinterpret_cast<const BITMAPINFO*>(info.data());
    std::size_t claimed = ClaimedInfoSize(bi, DIB_RGB_COLORS);
    // A header that claims no size still gets the 40 bytes it really has, so it is refused for its
    // fields and not for a missing header.
    std::size_t info_size = c.info_size ? c.info_size : (claimed ? claimed : 40);
    // Rows are rounded up to 4 bytes: 3 pixels of 24 bits are 72 bits, so 12 bytes a row and 24
    // for two rows. The case with 23 bytes is one short of that, and the one that states an image
    // size of 20 is also too small.
    std::size_t image = ((static_cast<std::size_t>(c.width > 0 ? c.width : 1) * c.bits + 31) / 32) * 4 *
                        static_cast<std::size_t>(c.height < 0 ? -c.height : c.height);
    DibLayout layout;
    EXPECT_EQ(CheckBitmapInfo(bi, info_size, c.bits_size ? c.bits_size : image, DIB_RGB_COLORS, layout), c.good)
        << c.what;
    if (c.good) {
      EXPECT_EQ(layout.top_down, c.height < 0) << c.what;
      EXPECT_EQ(layout.image_size, image) << c.what;
    }
  }
  DibLayout layout;
  // Run lengths of no stated length need the caller's size of the bits.
  BITMAPINFOHEADER run_length{40, 4, 4, 1, 8, BI_RLE8, 0, 0, 0, 2, 0};
  // 40 bytes of header and two colours of 4 bytes each, as the header's count of used colours
  // says.
  std::vector<BYTE> run_info(48, 0);
  std::memcpy(run_info.data(), &run_length, sizeof run_length);
  // SIZE_MAX stands for a caller who does not know how many bytes there are. With no length in the
  // header either, nothing bounds the codes, so the header is refused.
  EXPECT_FALSE(CheckBitmapInfo(reinterpret_cast<const BITMAPINFO*>(run_info.data()), 48, SIZE_MAX, DIB_RGB_COLORS,
                               layout));
  run_length.biSizeImage = 10;
  // The buffer holds a copy of the header, so the new length has to be copied in again.
  std::memcpy(run_info.data(), &run_length, sizeof run_length);
  ASSERT_TRUE(CheckBitmapInfo(reinterpret_cast<const BITMAPINFO*>(run_info.data()), 48, SIZE_MAX, DIB_RGB_COLORS,
                              layout));
  EXPECT_EQ(layout.image_size, 10u);
  EXPECT_EQ(layout.run_length, BI_RLE8);
  EXPECT_FALSE(CheckBitmapInfo(nullptr, 100, 100, DIB_RGB_COLORS, layout));
  // One byte less than a header: refused whatever the fields hold.
  std::vector<BYTE> small(39, 0);
  EXPECT_FALSE(CheckBitmapInfo(reinterpret_cast<const BITMAPINFO*>(small.data()), 39, 100, DIB_RGB_COLORS, layout));
}

// Run-length codes decoded into 4 x 2 rows (bottom row first): runs, absolute
// pixels with their padding, line ends, deltas and the end of the bitmap;
// codes that run outside the rows or past the bits are cut, never followed.
TEST(DibChecks, RunLengthCodesAreDecodedInsideTheRows) {
  struct Case {
    const char* what;
    DWORD compression;
    std::vector<BYTE> codes;
    std::vector<BYTE> rows;  // 2 rows of 4 bytes, the bottom one first
    bool whole;
  } const cases[] = {
      {"runs and a line end", BI_RLE8, {0x01, 0x01, 0x00, 0x00, 0x02, 0x02, 0x00, 0x01},
       {1, 0, 0, 0, 2, 2, 0, 0}, true},
      {"three absolute pixels padded", BI_RLE8, {0x00, 0x03, 1, 2, 3, 0xEE, 0x01, 0x04, 0x00, 0x01},
       {1, 2, 3, 4, 0, 0, 0, 0}, true},
      {"a delta skips pixels", BI_RLE8, {0x00, 0x02, 0x02, 0x01, 0x02, 0x07, 0x00, 0x01},
       {0, 0, 0, 0, 0, 0, 7, 7}, true},
      {"alternating nibbles", BI_RLE4, {0x04, 0x12, 0x00, 0x00, 0x03, 0x34, 0x00, 0x01},
       {0x12, 0x12, 0, 0, 0x34, 0x30, 0, 0}, true},
      {"three absolute nibbles padded", BI_RLE4, {0x00, 0x03, 0x12, 0x30, 0x01, 0x40, 0x00, 0x01},
       {0x12, 0x34, 0, 0, 0, 0, 0, 0}, true},
      {"a run past the row's end is cut", BI_RLE8, {0x06, 0x05, 0x00, 0x01}, {5, 5, 5, 5, 0, 0, 0, 0}, false},
      {"a delta past the rows writes nothing", BI_RLE8, {0x00, 0x02, 0xFF, 0xFF, 0x01, 0x09, 0x00, 0x01},
       {0, 0, 0, 0, 0, 0, 0, 0}, false},
      {"line ends past the last row write nothing", BI_RLE8, {0x00, 0x00, 0x00, 0x00, 0x01, 0x05, 0x00, 0x01},
       {0, 0, 0, 0, 0, 0, 0, 0}, false},
      {"absolute pixels past the bits", BI_RLE8, {0x00, 0x05, 1, 2}, {1, 2, 0, 0, 0, 0, 0, 0}, false},
      {"a delta cut short", BI_RLE8, {0x01, 0x03, 0x00, 0x02, 0x01}, {3, 0, 0, 0, 0, 0, 0, 0}, false},
      {"no end of the bitmap", BI_RLE8, {0x04, 0x03}, {3, 3, 3, 3, 0, 0, 0, 0}, false},
  };
  // For example, the delta case moves 2 right and 1 up from the first pixel, and the run of two 7s
  // then fills the last two bytes of the upper row. In the nibble case a run of 3 with 0x34 gives
  // 3, 4, 3, stored as 0x34, 0x30.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DibLayout layout;
    // The layout is filled by hand, so the decoder is tested without the header check. Both depths
    // use a stride of 4, since four pixels of 4 bits take 2 bytes and are padded.
    layout.width = 4;
    layout.height = 2;
    layout.bits_per_pixel = c.compression == BI_RLE8 ? 8 : 4;
    layout.stride = 4;
    layout.run_length = c.compression;
    layout.image_size = c.codes.size();
    // An exact-size copy: the sanitizer build catches any read past it.
    std::vector<BYTE> codes(c.codes);
    std::vector<BYTE> rows;
    // The return value tells whether the codes were complete. Pixels written before a cut stay in
    // the rows, so the rows are compared in both outcomes.
    EXPECT_EQ(DecodeRunLength(codes.data(), layout, rows), c.whole);
    EXPECT_EQ(rows, c.rows);
  }
}

TEST(DibChecks, PalettesNeedTheirVersionAndOneToTwoHundredFiftySixEntriesInside) {
  // The version and the count take 4 bytes and each entry 4 more. The buffer holds 257 entries, so
  // the count that is one too high is refused by the rule and not for want of memory.
  std::vector<BYTE> bytes(4 + 257 * 4, 0);
  auto* palette = reinterpret_cast<LOGPALETTE*>(bytes.data());
  palette->palVersion = 0x300;
  struct {
    WORD version;
    WORD entries;
    std::size_t size;
    bool good;
  } cases[] = {{0x300, 1, 8, true},     {0x300, 256, 1028, true}, {0x300, 0, 4, false},
               {0x300, 257, 1032, false}, {0x200, 4, 20, false},  {0x300, 4, 19, false}};
  for (auto& c : cases) {
    palette->palVersion = c.version;
    palette->palNumEntries = c.entries;
    EXPECT_EQ(CheckLogPalette(palette, c.size), c.good) << c.entries << " " << c.size;
  }
  palette->palVersion = 0x300;
  palette->palNumEntries = 257;
  EXPECT_EQ(CreatePalette(palette), nullptr);
  palette->palNumEntries = 3;
  palette->palPalEntry[2] = PALETTEENTRY{10, 20, 30, 0};
  HPALETTE made = CreatePalette(palette);
  ASSERT_NE(made, nullptr);
  PALETTEENTRY entries[3];
  EXPECT_EQ(GetPaletteEntries(made, 0, 3, entries), 3u);
  EXPECT_EQ(entries[2].peGreen, 20);
  EXPECT_TRUE(DeleteObject(made));
}

TEST_F(Gdi, DibSectionsGiveTheirBitsAndRefuseBadHeaders) {
  BITMAPINFO info{};
  // The negative height makes the first row the top one. Three rows of 4 pixels at 4 bytes each
  // take 48 bytes, which is what the memset below fills.
  info.bmiHeader = BITMAPINFOHEADER{40, 4, -3, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(section, nullptr);
  ASSERT_NE(bits, nullptr);
  std::memset(bits, 0xAB, 4 * 4 * 3);  // the whole image is the caller's
  BITMAP record{};
  GetObjectA(section, sizeof record, &record);
  EXPECT_EQ(record.bmBits, bits);
  EXPECT_EQ(record.bmWidthBytes, 16);
  DeleteObject(section);
  info.bmiHeader.biWidth = 16385;
  EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  // Before the refused call, bits still held the deleted section's address, so null shows that the
  // call itself cleared it.
  EXPECT_EQ(bits, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  HDC dc = GetDC(nullptr);
  // The width is made good again, leaving the 12 bits per pixel as the reason for the refusal.
  info.bmiHeader.biWidth = 4;
  info.bmiHeader.biBitCount = 12;
  std::vector<BYTE> pixels(64, 0);
  EXPECT_EQ(StretchDIBits(dc, 0, 0, 4, 3, 0, 0, 4, 3, pixels.data(), &info, DIB_RGB_COLORS, SRCCOPY), 0);
  ReleaseDC(nullptr, dc);
}

TEST_F(Gdi, DrawTextMeasuresTheShownCharactersAndPlacesThem) {
  HDC dc = GetDC(nullptr);
  SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  RECT calc{10, 10, 10, 10};
  EXPECT_EQ(DrawTextA(dc, "&Print", -1, &calc, DT_CALCRECT | DT_SINGLELINE), 13);
  // Five shown characters of 6 pixels make 30, so the right edge moves from 10 to 40; the height
  // of 13 sets the bottom at 23.
  EXPECT_TRUE(SameRect(calc, RECT{10, 10, 40, 23}));  // the prefix mark takes no cell
  ClearRecordedCalls();
  RECT box{0, 0, 100, 33};
  DrawTextA(dc, "Ink", 3, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  auto calls = RecordedCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text, "Ink");
  // The text is 18 x 13 in a box of 100 x 33, so it starts at (100 - 18) / 2 = 41 and (33 - 13) /
  // 2 = 10.
  EXPECT_TRUE(SameRect(calls[0].clip, RECT{41, 10, 59, 23}));
  ReleaseDC(nullptr, dc);
}

// Sets the root's ANSI code page before anything reads it.
void use_code_page(const char* page) {
  HKEY key;
  // A failed assertion leaves only this helper, so the caller checks GetACP itself before it
  // relies on the page.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage", 0, nullptr, 0,
                            KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The stored size counts the closing zero, so "932" is written as 4 bytes.
  RegSetValueExA(key, "ACP", 0, REG_SZ, reinterpret_cast<const BYTE*>(page), static_cast<DWORD>(std::strlen(page) + 1));
  RegCloseKey(key);
}

TEST_F(Gdi, CharNextAndCharPrevStepOverDoubleByteCharactersUnderCodePage932) {
  use_code_page("932");
  ASSERT_EQ(GetACP(), 932u);
  // a, a double-byte character whose trail byte looks like a lead byte, b.
  const char text[] = "a\x88\x88" "b";
  EXPECT_EQ(CharNextA(text), text + 1);
  EXPECT_EQ(CharNextA(text + 1), text + 3);
  // The byte before b could be a lead byte or a trail byte, and its value alone does not tell. The
  // start of the string is passed so that characters can be counted off from there.
  EXPECT_EQ(CharPrevA(text, text + 3), text + 1);
  EXPECT_EQ(CharPrevA(text, text + 4), text + 3);
  EXPECT_EQ(CharPrevA(text, text), text);
  const char cut[] = "\x88";  // a lead byte at the end steps one
  // A step of two would jump over the closing zero and leave the string.
  EXPECT_EQ(CharNextA(cut), cut + 1);
  HDC dc = GetDC(nullptr);
  SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  SIZE size;
  GetTextExtentPoint32A(dc, "\x88\x88", 2, &size);
  EXPECT_EQ(size.cx, 12);  // one character, twice as wide
  ReleaseDC(nullptr, dc);
}

TEST_F(Gdi, CharNextStepsOneByteUnderCodePage1252) {
  // No page is set here, so the test rests on the fixture's machine root starting with 1252.
  ASSERT_EQ(GetACP(), 1252u);
  const char text[] = "\x88\x88";
  // The same two bytes that make one character under 932 are two characters here, so each step is
  // one byte in either direction.
  EXPECT_EQ(CharNextA(text), text + 1);
  EXPECT_EQ(CharPrevA(text, text + 2), text + 1);
}

}  // namespace
}  // namespace platform::ui::testing
