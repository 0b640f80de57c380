// Pictures of the preview drawn by the raster back end: the start picture,
// then the host's test pattern upright.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "platform/ui/window_shot.h"
#include "preview_fixture.h"

namespace peekview::testing {
namespace {

struct Marks {
  bool found_red = false, found_blue = false;
  POINT red{}, blue{};  // the red mark's top-left pixel, the blue mark's bottom-right one
  int white = 0;
};

Marks FindMarks(const platform::ui::RasterPicture& picture) {
  Marks marks;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const COLORREF c = picture.At(x, y);
      if (c == RGB(255, 0, 0) && !marks.found_red) {
        marks.found_red = true;
        marks.red = POINT{x, y};
      } else if (c == RGB(0, 0, 255)) {
        marks.found_blue = true;
        marks.blue = POINT{x, y};
      } else if (c == RGB(255, 255, 255)) {
        ++marks.white;
      }
    }
  }
  return marks;
}

class Pictures : public PreviewTest {
 protected:
  platform::ui::RasterPicture Shoot(PreviewSession& session) {
    platform::ui::RasterPicture picture;
    bool shot = false;
    session.OnUiThread([&] { shot = platform::ui::ShootWindowTree(session.frame(), picture); });
    EXPECT_TRUE(shot);
    return picture;
  }
  // Shoots until the page shows the host's picture: the render thread, at
  // the lowest priority, publishes it after the host's call returned, which
  // on a busy machine can take long; up to a minute.
  Marks ShootRendered(PreviewSession& session) {
    Marks marks;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(marks.found_red && marks.found_blue) && std::chrono::steady_clock::now() < deadline) {
      marks = FindMarks(Shoot(session));
      if (!marks.found_red) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return marks;
  }
};

TEST_F(Pictures, StartPictureUntilTheFirstRender) {
  host_.BlockRenders(true);
  auto session = Start();
  session->Page(1);
  const Marks marks = FindMarks(Shoot(*session));
  EXPECT_FALSE(marks.found_red);
  EXPECT_GT(marks.white, 50 * 60) << "the start picture's sheet";
  host_.BlockRenders(false);
}

TEST_F(Pictures, TestPatternUprightInTheHostsForm) {
  for (RenderForm form : {RenderForm::kHost24TopDown, RenderForm::kPreview32}) {
    SCOPED_TRACE(form == RenderForm::kPreview32 ? "32-bit block" : "24-bit top-down");
    Reload();
    FakeHost host;
    host.SetJob(1);
    host.render_form = form;
    PreviewSession session(library_, host);
    session.Page(1);
    ASSERT_TRUE(host.WaitForRenders(1));
    const Marks marks = ShootRendered(session);
    ASSERT_TRUE(marks.found_red);
    ASSERT_TRUE(marks.found_blue);
    // Red at the printable area's top left, blue at its bottom right.
    EXPECT_LT(marks.red.x, marks.blue.x);
    EXPECT_LT(marks.red.y, marks.blue.y);
    HWND view = GetDlgItem(GetDlgItem(session.frame(), 0xE900), 0xE901);
    RECT frame_rect{}, view_rect{};
    GetWindowRect(session.frame(), &frame_rect);
    GetWindowRect(view, &view_rect);
    EXPECT_GT(marks.red.x, view_rect.left - frame_rect.left);
    session.Cancel();
    session.WaitEnded();
  }
}

}  // namespace
}  // namespace peekview::testing
