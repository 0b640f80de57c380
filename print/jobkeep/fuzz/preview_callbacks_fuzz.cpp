// The preview callbacks driven by a hostile preview library: arbitrary page
// numbers, kinds, records and band tables (counts, NULL buffers and id
// lists, sizes). Every buffer is allocated at exactly the size the library
// declares, so a write outside it is caught by the address sanitizer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "preview/preview_bridge.h"
#include "tests/preview_doubles.h"

namespace {

// Hands out the fuzz bytes in order. Past the end each read gives 0 instead of failing, so a
// record cut short is still completed and callers need no length checks.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  // Lowest byte first: 01 02 00 00 gives 513. The value is put together unsigned so that a high
  // top byte does not shift into a sign bit.
  std::int32_t Int() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= std::uint32_t{Byte()} << (8 * i);
    return static_cast<std::int32_t>(value);
  }
  // Mostly small numbers, sometimes any.
  std::int32_t Page() { return (Byte() & 0x80) ? Int() : static_cast<std::int32_t>(Byte() & 0x0F) - 2; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Builds a table of 0 to 4 bands and passes it to the render callback. The bits of each band's
// shape byte choose whether it has a size, a buffer and area ids.
void RenderWithTable(jobkeep::CPreviewBridge& bridge, Input& in) {
  const int count = static_cast<int>(in.Byte() % 5);
  const int declared = (in.Byte() & 0x80) ? in.Int() : count;
  std::vector<PREVIEWBAND> table(static_cast<std::size_t>(count));
  // These two vectors own what the bands only point to, so they must live until the callback
  // returns.
  std::vector<std::unique_ptr<BYTE[]>> buffers;
  std::vector<std::unique_ptr<int[]>> ids;
  for (PREVIEWBAND& band : table) {
    const std::uint8_t shape = in.Byte();
    // A multiple of 4, at most 1020. The size is stored below even when no buffer was made, which
    // gives the case of a NULL buffer with a size.
    const DWORD size = (shape & 0x1) ? static_cast<DWORD>(in.Byte()) * 4 : 0;
    if ((shape & 0x2) && size != 0) {
      buffers.emplace_back(new BYTE[size]);
      band.buffer = buffers.back().get();
    }
    band.size = size;
    // Bits 2 and 3 of the shape: 0x0C gives three ids, 0x04 gives one.
    const DWORD id_count = (shape >> 2) & 0x3;
    if (id_count != 0) {
      ids.emplace_back(new int[id_count]);
      for (DWORD i = 0; i < id_count; ++i) ids.back()[i] = static_cast<int>(in.Byte() % 3);
      band.area_ids = ids.back().get();
    }
    // Either the true number of ids or 0, never more than were allocated, for the callback could
    // not tell that a larger count is wrong.
    band.area_count = (shape & 0x10) ? id_count : static_cast<DWORD>(in.Byte() % 2) * id_count;
  }
  // A declared count beyond the table would be the library's own fault.
  const int passed = declared <= count ? declared : count;
  bridge.table()->PreviewRenderBands(&bridge, in.Page(), passed, count != 0 ? table.data() : nullptr, RECT{},
                                     in.Int());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  jobkeep::testing::FakePreviewJob job;
  // Called before the assignments below, so that the values from the input are the ones that stay.
  job.PlainSheet();
  job.tiles = in.Byte() % 27;
  job.pages_per_sheet = in.Byte() % 7;
  job.rotation = in.Byte() % 5;
  job.mirrored = in.Byte() % 3;
  job.auto_rotate = in.Byte() % 2;
  job.sheets = in.Byte() % 4;
  for (DWORD& word : job.geometry) word = (in.Byte() & 1) ? static_cast<DWORD>(in.Int()) : 0;
  // Braces evaluate their items from left to right, so the four numbers come from the input in a
  // fixed order.
  job.margins = RECT{in.Int(), in.Int(), in.Int(), in.Int()};
  job.layout.resize(in.Byte() * 9u);
  for (BYTE& byte : job.layout) byte = in.Byte();
  jobkeep::testing::FakePreviewEngine engine;
  engine.width = in.Byte() % 40;
  engine.height = in.Byte() % 40;
  jobkeep::CPreviewBridge bridge(job, engine);
  bridge.SetPagesAnnounced(in.Byte() % 12);
  PREVIEWCALLBACKS& t = *bridge.table();
  void* context = &bridge;
  // Each pass takes at least the selector byte, so the loop ends with the input.
  while (!in.empty()) {
    switch (in.Byte() % 10) {
      case 0: {
        auto info = std::make_unique<PREVIEWPAGEINFO>();
        t.PreviewGetPageInfo(context, in.Page(), info.get());
        break;
      }
      case 1: {
        auto area = std::make_unique<PREVIEWAREA>();
        t.PreviewGetAreaRect(context, in.Page(), in.Byte() % 3, in.Int(), area.get());
        break;
      }
      case 2: {
        auto flags = std::make_unique<int>();
        // Room for a single id: a callback that wrote a second one would be caught.
        auto area_ids = std::make_unique<int[]>(1);
        t.PreviewGetAreaIds(context, in.Page(), flags.get(), area_ids.get());
        break;
      }
      case 3:
        t.PreviewSetPageSelect(context, in.Page(), in.Int());
        break;
      case 4:
        RenderWithTable(bridge, in);
        break;
      case 5: {
        auto info = std::make_unique<PREVIEWJOBINFO>();
        t.PreviewGetJobInfo(context, info.get());
        break;
      }
      case 6: {
        auto names = std::make_unique<char[]>(kPreviewNamesSize);
        t.PreviewGetNames(context, names.get());
        break;
      }
      case 7: {
        auto watermark = std::make_unique<WATERMARKINFO>();
        t.PreviewGetWatermark(context, watermark.get());
        // The record is the one the bridge just filled in, with only the index replaced. The cast
        // keeps the low 16 bits, so 70000 arrives as 4464.
        watermark->entry_index = static_cast<SHORT>(in.Int());
        t.PreviewSetWatermark(context, watermark.get());
        break;
      }
      // The same callbacks with NULL in place of the records they fill in.
      case 8:
        t.PreviewGetAreaCount(context, in.Page());
        t.PreviewGetPageInfo(context, in.Page(), nullptr);
        t.PreviewGetAreaIds(context, in.Page(), nullptr, nullptr);
        break;
      default:
        t.PreviewStopRender(context);
        break;
    }
  }
  return 0;
}
