// The page view on the recording device context: the start picture, the
// bitmap in strips or flipped, the clip, the palette, labels and the blink
// frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/ui/dc_recording.h"
#include "platform/ui/gdi.h"
#include "platform/ui/painting.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"
#include "frame/page_view.h"
#include "preview_fixture.h"

namespace peekview::testing {
namespace {

using platform::ui::RecordedCall;

// The view is a grandchild of the frame, so it takes two lookups by child id.
HWND PageViewOf(HWND frame) { return GetDlgItem(GetDlgItem(frame, 0xE900), 0xE901); }

class View : public PreviewTest {
 protected:
  // Repaints the page view now and returns what it drew.
  std::vector<RecordedCall> Paint(PreviewSession& session) {
    HWND view = PageViewOf(session.frame());
    session.OnUiThread([view] { UpdateWindow(view); });  // a repaint already asked for
    // Cleared between the two updates, so that the calls of the pending repaint are not counted
    // with those of the forced one.
    platform::ui::ClearRecordedCalls();
    session.OnUiThread([view] {
      InvalidateRect(view, nullptr, TRUE);
      UpdateWindow(view);
    });
    std::vector<RecordedCall> calls;
    for (const RecordedCall& call : platform::ui::RecordedCalls()) {
      // The record holds calls for other windows too, so they are sorted out by window handle.
      if (call.window != view) continue;
      // A paint starts by filling the background (an opaque empty text): a
      // repaint asked for meanwhile replaces what came before.
      if (call.call == "ExtTextOut" && call.text.empty()) calls.clear();
      calls.push_back(call);
    }
    return calls;
  }
  // Repaints until the page is drawn from a finished render: the render
  // thread signals its end just after the host's call returned.
  std::vector<RecordedCall> PaintPage(PreviewSession& session, std::size_t stretches = 1) {
    std::vector<RecordedCall> calls;
    // Gives up after 400 attempts, at least two seconds of sleeping, and returns the last paint as
    // it is. Callers therefore still have to check what they got.
    for (int attempt = 0; attempt < 400; ++attempt) {
      calls = Paint(session);
      // A page drawn in several strips passes its strip count as stretches; the default of one
      // fits a page drawn in one piece.
      if (Named(calls, "StretchDIBits").size() >= stretches) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return calls;
  }
  // Keeps the drawing order, so that back() is the last call of that name and an index counts in
  // the order drawn.
  static std::vector<RecordedCall> Named(const std::vector<RecordedCall>& calls, const std::string& name) {
    std::vector<RecordedCall> found;
    for (const auto& call : calls) {
      if (call.call == name) found.push_back(call);
    }
    return found;
  }
  static std::vector<std::string> Texts(const std::vector<RecordedCall>& calls) {
    std::vector<std::string> texts;
    for (const auto& call : calls) {
      if (call.call == "ExtTextOut" && !call.text.empty()) texts.push_back(call.text);
    }
    return texts;
  }
  // Waits for the first render and lets its repaint happen.
  void Rendered(PreviewSession& session, int renders = 1) {
    // A failed assertion here leaves this helper but not the test that called it, which goes on
    // with its next line.
    ASSERT_TRUE(host_.WaitForRenders(renders));
    // An empty task: the call comes back after the UI thread has run it, which shows that the
    // thread is answering again.
    session.OnUiThread([] {});
  }
};

TEST_F(View, StartPictureUntilTheFirstRenderAtAnySize) {
  // Blocked before the page is handed over, so that no render can finish and replace the start
  // picture while the three sizes are tried.
  host_.BlockRenders(true);
  auto session = Start();
  session->Page(1);
  for (const SIZE size : {SIZE{640, 480}, SIZE{160, 150}, SIZE{1000, 740}}) {
    SCOPED_TRACE(size.cx);
    SetWindowPos(session->frame(), nullptr, 0, 0, size.cx, size.cy, SWP_NOZORDER | SWP_NOMOVE);
    const auto calls = Paint(*session);
    // The start picture goes out unscaled through SetDIBitsToDevice, a rendered page through
    // StretchDIBits. That tells the two apart in the record, whatever the window's size.
    EXPECT_EQ(Named(calls, "SetDIBitsToDevice").size(), 1u);
    EXPECT_EQ(Texts(calls), std::vector<std::string>{Latin1("Pré-visualização de Impressão")});
    EXPECT_TRUE(Named(calls, "StretchDIBits").empty());
  }
  // Released while the session still exists, so that a render held back by the block can end
  // before the session is destroyed.
  host_.BlockRenders(false);
}

// The window system's only family is a raster font, which the default face
// passes over: the face stays empty and the screen's character set is given.
TEST_F(View, TheDefaultFaceSkipsRasterFamilies) {
  // Both outputs start with values the call must replace; an untouched buffer or character set
  // would fail the checks.
  char face[LF_FACESIZE] = "leftover";
  BYTE char_set = 0xEE;
  DefaultFaceName(face, &char_set);
  EXPECT_STREQ(face, "");
  EXPECT_EQ(char_set, GetACP() == 932 ? SHIFTJIS_CHARSET : ANSI_CHARSET);
}

TEST_F(View, AWideHostBitmapIsDrawnInStripsWithoutSeams) {
  // Printable width 1050 at 72 dpi (5250 dots at 360 dpi): 2100 pixels at 200 %.
  for (HostPage& page : host_.pages) {
    page.record.paper_width = 5500;
    page.record.page_frame = RECT{125, 90, 5375, 3870};
  }
  host_.bitmap_width = 2500;
  auto session = Start();
  session->Page(1);
  Rendered(*session);
  session->Command(kZoomMax);
  // Zooming asks the host for another render, so the count to wait for is two, not one.
  Rendered(*session, 2);
  const auto strips = Named(PaintPage(*session, 3), "StretchDIBits");
  ASSERT_EQ(strips.size(), 3u);
  // The destination may start wherever the page lies, but the source has to start at column 0.
  // From there each strip must begin exactly where the one before it ended.
  long long next_dest = strips[0].args[0], next_source = 0;
  for (const auto& strip : strips) {
    // x, y, width, height, source x, source y, source width, source height
    EXPECT_EQ(strip.args[2], 700);
    EXPECT_EQ(strip.args[0], next_dest);
    EXPECT_EQ(strip.args[4], next_source);
    next_dest += strip.args[2];
    next_source += strip.args[6];
  }
  // 2500 source columns do not divide evenly by three, so the widths of the single source strips
  // are left open. Their sum shows that no column is lost or drawn twice.
  EXPECT_EQ(next_source, 2500);
}

TEST_F(View, ThePreviewsOwnBlockIsStretchedUpsideDownInsideAOnePixelClip) {
  host_.render_form = RenderForm::kPreview32;
  auto session = Start();
  session->Page(1);
  Rendered(*session);
  const auto calls = PaintPage(*session);
  const auto stretches = Named(calls, "StretchDIBits");
  const auto pages = Named(calls, "Rectangle");
  ASSERT_EQ(stretches.size(), 1u);
  ASSERT_FALSE(pages.empty());
  // The last Rectangle of the paint is taken as the page, here and in the other tests that compare
  // positions with it.
  const auto& page = pages.back().args;  // left, top, right, bottom
  const auto& s = stretches[0].args;
  EXPECT_LT(s[3], 0) << "drawn upside down";
  // With a negative height the block grows upwards from row y, which is its lowest row. With y 99
  // and height -100 it covers rows 0 to 99, so top is 0 and bottom, one past the end, is 100.
  const long long top = s[1] + s[3] + 1, bottom = s[1] + 1;
  EXPECT_GT(top, page[1]);
  EXPECT_LE(bottom, page[3]);
  const RECT clip = stretches[0].clip;
  // The clip leaves out the outermost pixel on each side of the page rectangle, so the stretched
  // picture cannot paint over the page's outline.
  EXPECT_GE(clip.left, page[0] + 1);
  EXPECT_GE(clip.top, page[1] + 1);
  EXPECT_LE(clip.right, page[2] - 1);
  EXPECT_LE(clip.bottom, page[3] - 1);
  EXPECT_EQ(Named(calls, "SetStretchBltMode").size(), 1u);
  EXPECT_TRUE(Named(calls, "SelectPalette").empty());
}

TEST_F(View, GreyPaletteOnlyAtEightBitsForColourModeJobs) {
  // The palette needs both conditions: the second case drops the colour mode, the third the 8-bit
  // display.
  struct Case {
    int depth;
    DWORD colour_mode;
    bool palette;
  } const cases[] = {{8, 1, true}, {8, 0, false}, {24, 1, false}};
  // The display depth outlives a session, so it is saved here and put back after the loop for the
  // tests that follow.
  const int depth_before = platform::ui::DisplayDepth();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth * 10 + static_cast<int>(c.colour_mode));
    Reload();
    FakeHost host;
    host.SetJob(1);
    host.job.colour_mode = c.colour_mode;
    // Set before the session is created, so that the preview meets this depth from its start.
    platform::ui::SetDisplayDepth(c.depth);
    PreviewSession session(library_, host);
    session.Page(1);
    ASSERT_TRUE(host.WaitForRenders(1));
    const auto calls = PaintPage(session);
    const auto palettes = Named(calls, "SelectPalette");
    EXPECT_EQ(!palettes.empty(), c.palette);
    if (c.palette) {
      EXPECT_EQ(palettes[0].args, std::vector<long long>{256});
    }
    // The stretch mode is expected exactly where no palette is selected, so each paint shows one
    // of the two calls and not both.
    EXPECT_EQ(Named(calls, "SetStretchBltMode").empty(), c.palette);
    // The session has to end before this round's host goes out of scope and before the next
    // round's Reload frees the library.
    session.Cancel();
    session.WaitEnded();
  }
  platform::ui::SetDisplayDepth(depth_before);
}

TEST_F(View, AHostHeaderClaimingRowsBeyondTheBlockIsNotDrawn) {
  host_.claimed_height_factor = 100;
  auto session = Start();
  session->Page(1);
  Rendered(*session);
  std::vector<RecordedCall> calls;
  // There is no event to wait for when nothing should be drawn. The loop repaints for at least 200
  // ms to give the finished render time to reach the view, and the last paint is the one checked.
  for (int attempt = 0; attempt < 40; ++attempt) {
    calls = Paint(*session);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(Named(calls, "StretchDIBits").empty());
}

TEST_F(View, ZoomModeClicksZoomOnlyOnThePage) {
  auto session = Start();
  session->Page(1);
  Rendered(*session);
  // Taken before zoom mode is switched on; both click positions below are computed from this
  // rectangle.
  const auto page = Named(PaintPage(*session), "Rectangle").back().args;
  session->Command(kModeZoom);
  HWND view = PageViewOf(session->frame());
  const int renders = host_.RenderCalls();
  const int scale = host_.RenderScale();
  // Five pixels left of and above the page's corner, so beside the page on both axes.
  SendMessageA(view, WM_LBUTTONDOWN, MK_LBUTTON, MAKELONG(page[0] - 5, page[1] - 5));
  session->OnUiThread([] {});
  // Gives a render started by mistake the time to be counted before the count is compared.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(host_.RenderCalls(), renders) << "a click beside the page changes nothing";
  const int x = static_cast<int>((page[0] + page[2]) / 2), y = static_cast<int>((page[1] + page[3]) / 2);
  SendMessageA(view, WM_LBUTTONDOWN, MK_LBUTTON, MAKELONG(x, y));
  ASSERT_TRUE(host_.WaitForRenders(renders + 1));
  // The tolerance is 4 % of the old scale: from 100 the new one may lie between 196 and 204.
  EXPECT_NEAR(host_.RenderScale(), 2 * scale, scale / 25) << "twice the zoom";
}

LOGFONTA FontOf(const RecordedCall& call) {
  LOGFONTA font{};
  GetObjectA(call.font, sizeof font, &font);
  return font;
}

TEST_F(View, LabelsAtTheSidesTurnedAndSwappedWhenMirrored) {
  // Flag value 1 moves the labels to the sides, and mirroring then swaps them. Flag value 2 leaves
  // them at top and bottom but swaps them without mirroring.
  struct Case {
    unsigned flags;
    DWORD mirrored;
    bool sides;
    const char* left_or_top;
  } const cases[] = {
      {0, 0, false, "Topo de página"},
      {1, 0, true, "Topo de página"},
      {1, 1, true, "Fundo de página"},
      {2, 0, false, "Fundo de página"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags * 10 + c.mirrored);
    Reload();
    FakeHost host;
    host.SetJob(1);
    host.pages[0].record.flags = c.flags;
    host.job.mirrored = c.mirrored;
    PreviewSession session(library_, host);
    session.Page(1);
    ASSERT_TRUE(host.WaitForRenders(1));
    const auto calls = PaintPage(session);
    // Whole calls are kept here instead of the bare texts, because position and font are checked
    // as well.
    std::vector<RecordedCall> labels;
    for (const auto& call : calls) {
      if (call.call == "ExtTextOut" && !call.text.empty()) labels.push_back(call);
    }
    ASSERT_EQ(labels.size(), 2u);
    const auto page = Named(calls, "Rectangle").back().args;
    // The first label lies left of (or above) the page, the second right of (or below) it.
    if (c.sides) {
      // Labels at the sides are compared by x, those at top and bottom by y.
      EXPECT_LT(labels[0].args[0], page[0]);
      EXPECT_GT(labels[1].args[0], page[2]);
    } else {
      EXPECT_LT(labels[0].args[1], page[1]);
      EXPECT_GT(labels[1].args[1], page[3]);
    }
    EXPECT_EQ(labels[0].text, Latin1(c.left_or_top));
    // Escapement counts tenths of a degree, so 900 is a quarter turn with the text running
    // upwards. The weight of 700 is bold.
    EXPECT_EQ(FontOf(labels[0]).lfEscapement, c.sides ? 900 : 0);
    EXPECT_EQ(FontOf(labels[0]).lfWeight, 700);
    session.Cancel();
    session.WaitEnded();
  }
}

// The line around each label stops short of its letters on both sides, for
// the longer label ("Fundo de página") as for the shorter, along the top and
// bottom and turned at the sides.
TEST_F(View, TheLineAroundEachLabelKeepsAGapFromItsLetters) {
  constexpr int kGap = 2;  // clear pixels at least between the line and the label's box
  for (const unsigned flags : {0u, 1u}) {
    SCOPED_TRACE(flags);
    Reload();
    FakeHost host;
    host.SetJob(1);
    host.pages[0].record.flags = flags;
    PreviewSession session(library_, host);
    session.Page(1);
    ASSERT_TRUE(host.WaitForRenders(1));
    const auto calls = PaintPage(session);
    const bool sides = flags == 1;
    int labels = 0;
    for (const auto& text : calls) {
      if (text.call != "ExtTextOut" || text.text.empty()) continue;
      ++labels;
      // The clip recorded with the text serves as the label's box. Its right and bottom lie one
      // past the last pixel, hence the - 1 for last.
      const RECT box = text.clip;
      // Along the line: x for the top and bottom labels, y for the turned ones.
      const long long first = sides ? box.top : box.left, last = (sides ? box.bottom : box.right) - 1;
      int before = 0, after = 0;
      for (const auto& line : Named(calls, "LineTo")) {
        const RECT& r = line.clip;
        // A line belongs to this label if it is one pixel thick, lies within the box across its
        // direction and is longer than one pixel. The page's other lines are left out this way.
        const bool on_label = sides ? (r.right - r.left == 1 && r.left >= box.left && r.left < box.right &&
                                       r.bottom - r.top > 1)
                                    : (r.bottom - r.top == 1 && r.top >= box.top && r.top < box.bottom &&
                                       r.right - r.left > 1);
        if (!on_label) continue;
        // The pixels drawn: the line's box without its end point.
        const long long from = sides ? line.args[1] : line.args[0], to = sides ? line.args[3] : line.args[2];
        long long low = sides ? r.top : r.left, high = (sides ? r.bottom : r.right) - 1;
        if (to > from) --high;
        else ++low;
        if (high < first) {
          ++before;
          // Counts the clear pixels between the two: letters from 50 and a line ending at 47 leave
          // 48 and 49, which is the gap of 2.
          EXPECT_GE(first - high - 1, kGap) << text.text << ": the line before it ends at " << high;
        } else if (low > last) {
          ++after;
          EXPECT_GE(low - last - 1, kGap) << text.text << ": the line after it starts at " << low;
        } else {
          ADD_FAILURE() << text.text << ": a line runs through it, from " << low << " to " << high;
        }
      }
      // Exactly one piece on each side: a missing line fails here too, since it would otherwise
      // pass the gap checks unnoticed.
      EXPECT_EQ(before, 1) << text.text;
      EXPECT_EQ(after, 1) << text.text;
    }
    EXPECT_EQ(labels, 2);
    session.Cancel();
    session.WaitEnded();
  }
}

TEST_F(View, ContinuationTextsForThreePages) {
  host_.job.continuation_mode = 1;
  auto session = Start();
  // All three pages are handed over first, so that the first page already knows that others follow
  // it.
  for (int page = 1; page <= 3; ++page) session->Page(page);
  Rendered(*session);
  const std::pair<std::string, std::string> expected[] = {
      {"Topo de página", "Continuação"}, {"Continuação", "Continuação"}, {"Continuação", "Fundo de página"}};
  for (int page = 1; page <= 3; ++page) {
    SCOPED_TRACE(page);
    if (page > 1) {
      session->Command(kNext);
      // Each step to the next page brings one more render, so page 2 waits for two renders in all
      // and page 3 for three.
      Rendered(*session, page);
    }
    const auto texts = Texts(PaintPage(*session));
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], Latin1(expected[page - 1].first.c_str()));
    EXPECT_EQ(texts[1], Latin1(expected[page - 1].second.c_str()));
  }
}

TEST_F(View, BlinkFrameAlternatesDashDotAndDashUntilTurnedOff) {
  auto session = Start();
  session->Page(1);
  Rendered(*session);
  // Lets the page settle before the record is cleared, so that the blink lines are not mixed with
  // the first drawing of the page.
  PaintPage(*session);
  HWND view = PageViewOf(session->frame());
  platform::ui::ClearRecordedCalls();
  session->Command(kPrintArea);
  std::vector<UINT> styles;
  // Each tick draws the outline with four lines.
  for (int i = 0; i < 2000 && styles.size() < 12; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The record is not cleared while waiting, so each pass reads it again from the beginning and
    // must drop the styles found before.
    styles.clear();
    for (const auto& call : platform::ui::RecordedCalls()) {
      if (call.window != view || call.call != "LineTo") continue;
      LOGPEN pen{};
      GetObjectA(call.pen, sizeof pen, &pen);
      if (pen.lopnStyle == PS_SOLID) continue;  // a repaint's label lines
      EXPECT_EQ(pen.lopnColor, RGB(136, 136, 136));
      styles.push_back(pen.lopnStyle);
    }
  }
  ASSERT_GE(styles.size(), 12u);
  for (std::size_t line = 0; line < 12; ++line) EXPECT_EQ(styles[line], (line / 4) % 2 == 0 ? PS_DASH : PS_DASHDOT);
  platform::ui::ClearRecordedCalls();
  // The same command turns the frame off. The record was cleared just before, so a Rectangle found
  // below comes from a repaint after the earlier ones.
  session->Command(kPrintArea);
  bool repainted = false;
  for (int i = 0; i < 2000 && !repainted; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (const auto& call : platform::ui::RecordedCalls()) repainted |= call.window == view && call.call == "Rectangle";
  }
  EXPECT_TRUE(repainted) << "turning it off repaints";
}

}  // namespace
}  // namespace peekview::testing
