// Small helpers shared by the library's tests.
#pragma once

#include "colour/cm_interface.h"
#include "halftone/halftone_context.h"
#include "support/blocks.h"
#include "testdriver/driver.h"

namespace inkdither::testdriver {

// Holds a halftone context locked while a test looks at its tables.
class ContextView {
 public:
  explicit ContextView(HGLOBAL handle) : handle_(handle), ctx_(static_cast<HalftoneContext*>(LockHandle(handle))) {}
  ~ContextView() { UnlockHandle(handle_); }
  HalftoneContext* operator->() const { return ctx_; }
  HalftoneContext& operator*() const { return *ctx_; }

 private:
  HGLOBAL handle_;
  HalftoneContext* ctx_;
};

// A colour configuration whose keyed list carries the reference record and
// whose resources answer the whole curve stage (row 1201: curve index 1900,
// curve set 1950).
inline Configuration WithCurveStage(Configuration c, std::uint8_t mode = 1,
                                    std::vector<std::uint8_t> measured = {50, 50, 50, 50, 50, 50}) {
  auto keyed = std::make_shared<KeyedList>();
  keyed->add(CM_KEY_REFERENCE, ReferenceRecord(7, {50, 50, 50, 50, 50, 50}));
  c.set_keyed(keyed);
  c.colour[980] = CurveMap({{3, 9, 9}, {7, 0, 1, 2, 3, 4, 5}});
  c.colour[990] = MeasuredValues(mode == 1 ? std::nullopt : std::optional<std::uint8_t>(mode), measured);
  IndexContents curve_index;
  curve_index.rows.push_back(IndexRow{1950, 0, "K" + std::to_string(c.ht.kind), "P0", c.ht.x_resolution,
                                      c.ht.y_resolution, "V0", 1, c.ht.bits_per_pixel});
  c.colour[1900] = IndexText(curve_index);
  // Curve k adds k to every value (saturating), so the chosen curve shows in the grid.
  c.colour[1950] = CurveSet(37, [](int k, int v) { return static_cast<std::uint8_t>(std::min(255, v + k)); });
  return c;
}

// Runs the colour protocol through the bounded entries, each resource as a
// view of exactly its bytes (a missing id is an empty view).
inline DWORD RunColourBounded(const Configuration& c, HGLOBAL& handle) {
  int next = 0;
  DWORD code = CmNewContext(&c.cm, &c.ht, &next, &handle);
  while (code == CM_OK && next != -1) {
    auto it = c.colour.find(next);
    static const std::uint8_t kEmpty[1] = {};
    code = it == c.colour.end() ? CmConsumeResource(handle, Bytes(kEmpty, 0), &next)
                                : CmConsumeResource(handle, Bytes(it->second.data(), it->second.size()), &next);
  }
  return code;
}

}  // namespace inkdither::testdriver
