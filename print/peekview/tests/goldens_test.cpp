// The page view drawn by the raster back end, compared with golden pictures:
// the start picture, the host's test pattern in both bitmap forms at fit and
// at 200 % scrolled, and the side labels. Only the page view's part of the
// frame is compared (title, panes, list and toolbars left out), and the
// picture that uictl shot takes from another process equals the in-process
// one. PEEKVIEW_UPDATE_GOLDENS=1 rewrites the goldens; a mismatch leaves the
// actual picture and a difference picture in the build's test-output folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/machine_root.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "platform/ui/messages.h"
#include "platform/ui/png_writer.h"
#include "platform/ui/window.h"
#include "platform/ui/window_shot.h"
#include "preview_fixture.h"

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
  // The difference: black where the pictures agree, the actual colour elsewhere.
  RasterPicture difference = actual;
  std::size_t differing = 0;
  for (int y = 0; y < actual.height; ++y)
    for (int x = 0; x < actual.width; ++x) {
      const bool same = x < expected.width && y < expected.height && actual.At(x, y) == expected.At(x, y);
      differing += !same;
      if (same) {
        BYTE* p = difference.pixels.data() + static_cast<std::size_t>(y) * difference.stride + std::size_t(x) * 3;
        p[0] = p[1] = p[2] = 0;
      }
    }
  const fs::path folder = OutputFolder();
  platform::ui::WritePng(actual, folder / (name + "-actual.png"), error);
  platform::ui::WritePng(difference, folder / (name + "-difference.png"), error);
  ADD_FAILURE() << differing << " pixels (" << actual.width << " x " << actual.height << " against "
                << expected.width << " x " << expected.height << ") differ from " << golden << "; see " << folder;
}

class Goldens : public PreviewTest {
 protected:
  RasterPicture Shoot(PreviewSession& session) {
    RasterPicture picture;
    bool shot = false;
    session.OnUiThread([&] { shot = platform::ui::ShootWindowTree(session.frame(), picture); });
    EXPECT_TRUE(shot);
    return picture;
  }
  // The whole frame once it shows a finished render (a corner mark), with
  // `renders` renders done. The render thread signals its end just after the
  // host's call returned: the picture counts once two shots apart agree.
  RasterPicture ShootSettled(PreviewSession& session, FakeHost& host, int renders) {
    EXPECT_TRUE(host.WaitForRenders(renders));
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
  session->Page(1);
  ExpectGolden(ShootRendered(*session, host_, 1), "side_labels");
}

TEST_F(Goldens, UictlShotEqualsTheInProcessShot) {
  auto session = Start();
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

}  // namespace
}  // namespace peekview::testing
