// The page view drawn by the raster back end, compared with golden pictures:
// the start picture, the host's test pattern in both bitmap forms at fit and
// at 200 % scrolled, and the side labels. Only the page view's part of the
// frame is compared (title, panes, list and toolbars left out), and the
// picture that uictl shot takes from another process equals the in-process
// one. Watermarks: a picture and a text over the pattern, plain and mirrored,
// at fit and at 200 %, and the drag's focus rectangle, which a second drawing
// takes away again. PEEKVIEW_UPDATE_GOLDENS=1 rewrites the goldens; a mismatch leaves the
// actual picture and a difference picture in the build's test-output folder.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <fstream>
#include <cstring>

#include "bmp_writer.h"
#include "platform/machine_root.h"
#include "platform/modules.h"
#include "platform/path_mapping.h"
#include "platform/ui/raster_dc.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "platform/ui/messages.h"
#include "platform/ui/png_writer.h"
#include "platform/ui/window.h"
#include "platform/ui/window_shot.h"
#include "preview_fixture.h"
#include "platform/testing/picture_difference.h"

namespace peekview::testing {
namespace {

namespace fs = std::filesystem;
using platform::ui::RasterPicture;

HWND GoldenPageView(HWND frame) { return GetDlgItem(GetDlgItem(frame, 0xE900), 0xE901); }

// The part of a frame's picture that the page view covers.
RasterPicture PageViewPart(const RasterPicture& whole, HWND frame) {
  RECT frame_rect{}, view_rect{};
  GetWindowRect(frame, &frame_rect);
  GetWindowRect(GoldenPageView(frame), &view_rect);
  const int left = view_rect.left - frame_rect.left, top = view_rect.top - frame_rect.top;
  RasterPicture part;
  part.width = std::min<int>(view_rect.right - view_rect.left, whole.width - left);
  part.height = std::min<int>(view_rect.bottom - view_rect.top, whole.height - top);
  if (left < 0 || top < 0 || part.width <= 0 || part.height <= 0) return RasterPicture{};
  part.stride = (static_cast<std::size_t>(part.width) * 3 + 3) & ~std::size_t{3};
  part.pixels.assign(part.stride * static_cast<std::size_t>(part.height), 0);
  for (int y = 0; y < part.height; ++y) {
    const BYTE* from = whole.pixels.data() + static_cast<std::size_t>(top + y) * whole.stride + 3 * std::size_t(left);
    std::copy(from, from + 3 * part.width, part.pixels.data() + static_cast<std::size_t>(y) * part.stride);
  }
  return part;
}

bool HasColour(const RasterPicture& picture, COLORREF colour) {
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x)
      if (picture.At(x, y) == colour) return true;
  return false;
}

bool SamePicture(const RasterPicture& a, const RasterPicture& b) {
  if (a.width != b.width || a.height != b.height) return false;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (a.At(x, y) != b.At(x, y)) return false;
  return true;
}

fs::path OutputFolder() {
  fs::path folder = ::platform::testing::ModuleBuildFolder().parent_path() / "test-output";
  fs::create_directories(folder);
  return folder;
}

void ExpectGolden(const RasterPicture& actual, const std::string& name) {
  ASSERT_GT(actual.width, 0) << name;
  const fs::path golden = fs::path(PEEKVIEW_TEST_DATA) / (name + ".png");
  std::string error;
  const char* update = std::getenv("PEEKVIEW_UPDATE_GOLDENS");
  if (update != nullptr && std::string(update) == "1") {
    ASSERT_TRUE(platform::ui::WritePng(actual, golden, error)) << error;
    return;
  }
  RasterPicture expected;
  ASSERT_TRUE(platform::ui::ReadPng(golden, expected, error)) << error;
  if (SamePicture(actual, expected)) return;
  const platform::testing::PictureDifference difference = platform::testing::DifferenceOf(actual, expected);
  const fs::path folder = OutputFolder();
  platform::ui::WritePng(actual, folder / (name + "-actual.png"), error);
  platform::ui::WritePng(difference.picture, folder / (name + "-difference.png"), error);
  ADD_FAILURE() << difference.differing << " pixels (" << actual.width << " x " << actual.height << " against "
                << expected.width << " x " << expected.height << ") differ from " << golden << "; see " << folder;
}

// The render thread posts this to the frame once a render is published (at
// the lowest priority, so on a busy machine well after the host's call
// returned); the test counts the ones the frame has handled.
constexpr UINT kRenderedNotice = WM_USER + 11;
std::atomic<int> handled_renders{0};
WNDPROC frame_procedure = nullptr;

LRESULT CALLBACK CountingFrameProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  const LRESULT result = CallWindowProcA(frame_procedure, window, message, wparam, lparam);
  if (message == kRenderedNotice) ++handled_renders;
  return result;
}

class Goldens : public PreviewTest {
 protected:
  // Counts the session's published renders; call before its first page.
  static void WatchRenders(PreviewSession& session) {
    session.OnUiThread([&session] {
      handled_renders = 0;
      frame_procedure = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
          session.frame(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CountingFrameProcedure)));
    });
  }
  RasterPicture Shoot(PreviewSession& session) {
    RasterPicture picture;
    bool shot = false;
    session.OnUiThread([&] { shot = platform::ui::ShootWindowTree(session.frame(), picture); });
    EXPECT_TRUE(shot);
    return picture;
  }
  // The whole frame once it shows a finished render (a corner mark), with
  // `renders` renders done and published (WatchRenders); the picture counts
  // once two shots apart agree.
  RasterPicture ShootSettled(PreviewSession& session, FakeHost& host, int renders) {
    EXPECT_TRUE(host.WaitForRenders(renders));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (handled_renders < renders && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(handled_renders.load(), renders) << "the frame heard of every render";
    RasterPicture whole, before;
    for (int attempt = 0; attempt < 200; ++attempt) {
      whole = Shoot(session);
      const bool marked = HasColour(whole, RGB(255, 0, 0)) || HasColour(whole, RGB(0, 0, 255));
      if (marked && SamePicture(whole, before)) break;
      before = whole;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return whole;
  }
  RasterPicture ShootRendered(PreviewSession& session, FakeHost& host, int renders) {
    return PageViewPart(ShootSettled(session, host, renders), session.frame());
  }
};

TEST_F(Goldens, StartPictureUntilTheFirstRender) {
  host_.BlockRenders(true);
  auto session = Start();
  session->Page(1);
  ExpectGolden(PageViewPart(Shoot(*session), session->frame()), "start_picture");
  host_.BlockRenders(false);
}

TEST_F(Goldens, TestPatternUprightAtFitAndAtTwiceScrolledInBothForms) {
  struct Case {
    RenderForm form;
    const char* name;
  } const cases[] = {{RenderForm::kHost24TopDown, "pattern24"}, {RenderForm::kPreview32, "pattern32"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reload();
    FakeHost host;
    host.SetJob(1);
    host.render_form = c.form;
    PreviewSession session(library_, host);
    WatchRenders(session);
    session.Page(1);
    ExpectGolden(ShootRendered(session, host, 1), std::string(c.name) + "_fit");
    session.Command(kZoomMax);
    const RasterPicture zoomed = ShootRendered(session, host, 2);
    HWND view = GoldenPageView(session.frame());
    // Scrolled to the bottom right: the blue mark shows, the red one is gone.
    session.OnUiThread([view] {
      SendMessageA(view, WM_VSCROLL, SB_BOTTOM, 0);
      SendMessageA(view, WM_HSCROLL, SB_BOTTOM, 0);
    });
    const RasterPicture scrolled = PageViewPart(Shoot(session), session.frame());
    EXPECT_FALSE(SamePicture(zoomed, scrolled)) << "the view scrolled";
    ExpectGolden(scrolled, std::string(c.name) + "_200_scrolled");
    session.Cancel();
    session.WaitEnded();
  }
}

TEST_F(Goldens, SideLabelsReadUpwards) {
  host_.SetJob(1);
  host_.pages[0].record.flags = 1;
  auto session = Start();
  WatchRenders(*session);
  session->Page(1);
  ExpectGolden(ShootRendered(*session, host_, 1), "side_labels");
}

TEST_F(Goldens, UictlShotEqualsTheInProcessShot) {
  auto session = Start();
  WatchRenders(*session);
  session->Page(1);
  const RasterPicture own = ShootSettled(*session, host_, 1);
  char handle[16];
  std::snprintf(handle, sizeof handle, "%08X", platform::ui::HandleValue(session->frame()));
  const fs::path out = platform::MachineRoot() / "shot.png";
  const fs::path tool = fs::read_symlink("/proc/self/exe").parent_path() / "uictl";
  const auto run = ::platform::testing::RunProgram(tool, {"shot", handle, out.string()});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  RasterPicture shot;
  std::string error;
  ASSERT_TRUE(platform::ui::ReadPng(out, shot, error)) << error;
  EXPECT_TRUE(SamePicture(Shoot(*session), own)) << "the picture stayed as it was";
  EXPECT_TRUE(SamePicture(shot, own)) << "uictl shot equals the in-process shot";
}

// The watermark data file and pictures of the model folder C:\MODEL.
constexpr const char* kGoldenWatPath = "C:\\MODEL\\golden.wat";
constexpr const char* kGoldenPicturePath = "C:\\MODEL\\golden.bmp";

void WriteModelFile(const char* windows_path, const std::vector<std::uint8_t>& bytes) {
  const fs::path folder = platform::DriveFolder('c') / "MODEL";
  fs::create_directories(folder);
  const std::string path(windows_path);
  std::ofstream out(folder / path.substr(path.rfind('\\') + 1), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << windows_path;
}

// A 48 x 16 picture: a dark frame around red, green and blue thirds, so the
// AND drawing and the mirror both show.
std::vector<std::uint8_t> GoldenPicture() {
  BmpSpec picture;
  picture.width = 48;
  picture.height = 16;
  picture.pixels.assign(48 * 3 * 16, 0);
  for (int y = 1; y < 15; ++y)
    for (int x = 1; x < 47; ++x) {
      std::uint8_t* p = &picture.pixels[static_cast<std::size_t>(y * 48 + x) * 3];  // blue, green, red
      p[x < 16 ? 2 : x < 32 ? 1 : 0] = 255;
    }
  return WriteBmp(picture);
}

WATERMARKINFO GoldenEntry(SHORT index, DWORD kind, const char* text, const char* picture) {
  WATERMARKINFO entry{};
  entry.entry_index = index;
  entry.kind = kind;
  std::strncpy(reinterpret_cast<char*>(&entry) + 10, text, 79);
  std::strncpy(entry.picture_path, picture, 259);
  entry.position = 3;  // top right; mirrored, top left
  entry.size_percent = 30;
  entry.colour = 0x000000FF;
  entry.density = 100;
  return entry;
}

class WatermarkGoldens : public Goldens {
 protected:
  // The text entry's picture, made by the watermark library as the reset makes it.
  static std::string TextPicture(const WATERMARKINFO& entry) {
    using CreateText = void (*)(WATERMARKINFO, char*);
    HMODULE library = LoadLibraryA("C:\\WINDOWS\\SYSTEM\\watermark.dll");
    if (library == nullptr) return {};
    char path[MAX_PATH] = {};
    if (auto create = reinterpret_cast<CreateText>(
            reinterpret_cast<void*>(GetProcAddress(library, "CreateTextWatermarkBitmap"))))
      create(entry, path);
    FreeLibrary(library);
    return path;
  }

  // The host's job with entry `index` of a two-entry table (0 text, 1 picture).
  static void UseWatermark(FakeHost& host, int index, bool mirrored) {
    std::vector<WATERMARKINFO> entries{GoldenEntry(0, 0, "RASCUNHO", ""),
                                       GoldenEntry(1, 1, "", kGoldenPicturePath)};
    const std::string text_picture = TextPicture(entries[0]);
    ASSERT_FALSE(text_picture.empty()) << "the watermark library made no text picture";
    std::strncpy(entries[0].picture_path, text_picture.c_str(), 259);
    std::vector<std::uint8_t> file(18 + entries.size() * sizeof(WATERMARKINFO), 0);
    file[6] = static_cast<std::uint8_t>(entries.size());
    file[14] = 14;
    std::memcpy(file.data() + 18, entries.data(), entries.size() * sizeof(WATERMARKINFO));
    ASSERT_NO_FATAL_FAILURE(WriteModelFile(kGoldenWatPath, file));
    ASSERT_NO_FATAL_FAILURE(WriteModelFile(kGoldenPicturePath, GoldenPicture()));
    std::memset(host.names, 0, sizeof host.names);
    std::strcpy(host.names, kGoldenWatPath);
    std::strcpy(host.names + 260, "C:\\WINDOWS\\SYSTEM\\watermark.dll");
    host.watermark = entries[static_cast<std::size_t>(index)];
    host.watermark_answer = 1;
    host.job.mirrored = mirrored ? 1 : 0;
  }
};

TEST_F(WatermarkGoldens, PictureAndTextPlainAndMirroredAtFitAndAtTwice) {
  struct Case {
    int entry;
    bool mirrored;
    const char* name;
  } const cases[] = {{1, false, "watermark_picture"},
                     {1, true, "watermark_picture_mirrored"},
                     {0, true, "watermark_text_mirrored"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reload();
    FakeHost host;
    host.SetJob(1);
    ASSERT_NO_FATAL_FAILURE(UseWatermark(host, c.entry, c.mirrored));
    PreviewSession session(library_, host);
    WatchRenders(session);
    session.Page(1);
    ExpectGolden(ShootRendered(session, host, 1), std::string(c.name) + "_fit");
    if (c.mirrored) {
      session.Command(kZoomMax);
      ExpectGolden(ShootRendered(session, host, 2), std::string(c.name) + "_200");
    }
    session.Cancel();
    session.WaitEnded();
  }
}

// The focus rectangle a drag draws is inverted onto what the view shows
// (XOR): the picture while dragging shows it, and drawing it once more at
// the drop gives back the picture from before the press, pixel for pixel.
TEST_F(WatermarkGoldens, TheDragsFocusRectangleDrawnTwiceRestoresThePicture) {
  ASSERT_NO_FATAL_FAILURE(UseWatermark(host_, 1, false));
  auto session = Start();
  WatchRenders(*session);
  session->Page(1);
  ShootSettled(*session, host_, 1);
  HWND view = GoldenPageView(session->frame());
  HWND frame = session->frame();
  RasterPicture before, dragging, dropped;
  session->OnUiThread([&] {
    platform::ui::RasterDeviceContextFactory factory;
    auto* previous = platform::ui::SetDeviceContextFactory(&factory);
    struct Restore {
      platform::ui::DeviceContextFactory* factory;
      ~Restore() { platform::ui::SetDeviceContextFactory(factory); }
    } restore{previous};
    std::vector<HWND> tree{frame};
    EnumChildWindows(
        frame, [](HWND child, LPARAM list) { return reinterpret_cast<std::vector<HWND>*>(list)->push_back(child), TRUE; },
        reinterpret_cast<LPARAM>(&tree));
    for (HWND window : tree) {
      if (!IsWindowVisible(window)) continue;
      InvalidateRect(window, nullptr, TRUE);
      UpdateWindow(window);
    }
    RasterPicture whole;
    factory.Snapshot(frame, whole);
    before = PageViewPart(whole, frame);
    // The watermark's middle: the one place of the view drawn with the AND operation's dark frame.
    const auto send = [view](UINT message, WPARAM keys, LONG x, LONG y) {
      SendMessageA(view, message, keys, static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(x, y))));
    };
    // The picture's green third: no colour of the pattern is pure green.
    long sum_x = 0, sum_y = 0, count = 0;
    for (int y = 0; y < before.height; ++y)
      for (int x = 0; x < before.width; ++x) {
        const COLORREF c = before.At(x, y);
        if (GetRValue(c) == 0 && GetBValue(c) == 0 && GetGValue(c) > 0) sum_x += x, sum_y += y, ++count;
      }
    if (count == 0) return;
    const POINT mark{static_cast<LONG>(sum_x / count), static_cast<LONG>(sum_y / count)};
    send(WM_MOUSEMOVE, 0, mark.x, mark.y);
    send(WM_LBUTTONDOWN, MK_LBUTTON, mark.x, mark.y);
    send(WM_MOUSEMOVE, MK_LBUTTON, mark.x - 60, mark.y + 40);
    factory.Snapshot(frame, whole);
    dragging = PageViewPart(whole, frame);
    send(WM_LBUTTONUP, 0, mark.x - 60, mark.y + 40);
    factory.Snapshot(frame, whole);
    dropped = PageViewPart(whole, frame);
  });
  ASSERT_GT(before.width, 0);
  EXPECT_FALSE(SamePicture(before, dragging)) << "the focus rectangle shows while dragging";
  ExpectGolden(dragging, "watermark_drag_focus");
  EXPECT_TRUE(SamePicture(before, dropped)) << "the second drawing took the rectangle away";
}

}  // namespace
}  // namespace peekview::testing
