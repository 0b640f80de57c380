// What the preview benchmarks share: the library loaded as the host loads it,
// a preview showing page 1 over the fake host, the timed repaint loop, and a
// large 24-bit picture file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/modules.h"
#include "testing/fake_host.h"

namespace peekview::bench {

// peekview.dll from the built modules, freed on destruction; throws with the
// reason when the library cannot be found or lacks its entries.
class PreviewLibrary {
 public:
  PreviewLibrary();
  ~PreviewLibrary();
  PreviewLibrary(const PreviewLibrary&) = delete;
  PreviewLibrary& operator=(const PreviewLibrary&) = delete;
  HMODULE get() const { return library_; }

 private:
  HMODULE library_ = nullptr;
};

// A preview of a one-page job whose page 1 has been rendered and painted.
// `set_up` prepares the host before the preview starts; `zoom_to_200` zooms
// in (and waits for that render) before the view takes the bitmap over.
struct ShownPreview {
  ShownPreview(const std::function<void(testing::FakeHost&)>& set_up, bool zoom_to_200);
  ~ShownPreview();
  PreviewLibrary library;
  testing::FakeHost host;
  std::unique_ptr<testing::PreviewSession> session;
  HWND view = nullptr;
};

// The page view inside a preview frame.
HWND PageViewOf(HWND frame);

// Seconds per repaint of `view`, over `repaints` invalidate-and-update rounds on the UI thread.
double SecondsPerRepaint(testing::PreviewSession& session, HWND view, int repaints);

// A bottom-up 24-bit BMP file of side × side pixels of a scrambled pattern.
std::vector<std::uint8_t> LargeTrueColourBmp(int side);

// Runs the program's benchmarks; a benchmark that throws ends the run with its
// message and a non-zero exit.
int RunBenchmarks(int argc, char** argv);

}  // namespace peekview::bench
