// Page marks from arbitrary placements, watermark records and watermark BMP
// bytes, built and drawn band by band on a small sheet of every print
// device. Failures must be replay exceptions.
#include <cstdint>
#include <cstring>

#include "drawfix/draw_object_writer.h"
#include "fuzz_support.h"
#include "marks/mark_elements.h"
#include "marks/mark_journal.h"
#include "objects/object_store.h"
#include "platform/byte_order.h"
#include "small_sheet.h"
#include "status/replay_exception.h"

namespace {

constexpr std::size_t kPlacementBytes = replaycore::kPlacementEntrySize, kGeometryBytes = 32,
                      kRecordBytes = replaycore::WatermarkElement::kRecordSize;
constexpr std::size_t kPathOffset = 286;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  replaycore::fuzzing::Prepare();
  static const std::string objects = [] {
    const auto bytes = drawfix::DrawObjectWriter().bytes();
    return replaycore::fuzzing::WriteInput("marks.dob", bytes.data(), bytes.size());
  }();
  constexpr std::size_t kHead = 1 + kPlacementBytes + kGeometryBytes + kRecordBytes;
  if (size < kHead || size > (1u << 20)) return 0;
  // Byte 0: bit 0 keeps the record's own picture path, bit 1 adds the
  // watermark, bits 2-3 the device, bits 4-5 the orientation. Then the
  // placement entry, replay option 2, the watermark record and the picture.
  const std::uint8_t flags = data[0];
  std::uint8_t placement[kPlacementBytes], geometry[kGeometryBytes], record[kRecordBytes];
  std::memcpy(placement, data + 1, kPlacementBytes);
  std::memcpy(geometry, data + 1 + kPlacementBytes, kGeometryBytes);
  std::memcpy(record, data + 1 + kPlacementBytes + kGeometryBytes, kRecordBytes);
  // The origin, page rectangle and resolutions stay near the small sheet,
  // so that a line's dashes stay few; every other byte is as given.
  for (std::size_t offset = 4; offset <= 40; offset += 4)
    platform::store_le32(placement + offset, static_cast<std::uint32_t>(
                                                 static_cast<std::int32_t>(platform::load_le32(placement + offset)) % 200));
  for (std::size_t offset : {0u, 4u}) platform::store_le32(geometry + offset, 1 + platform::load_le32(geometry + offset) % 1440);
  // Line types: 1 solid, 2 dashed, 6 none, anything else refused.
  for (std::size_t offset = 44; offset <= 56; offset += 4)
    platform::store_le32(placement + offset, platform::load_le32(placement + offset) % 8);
  const std::string picture =
      replaycore::fuzzing::WriteInput("marks.bmp", data + kHead, size - kHead);
  if (!(flags & 1)) {
    std::memset(record + kPathOffset, 0, 268);
    std::memcpy(record + kPathOffset, picture.c_str(), picture.size());
  }
  using replaycore::ReplayException::RepExp;
  try {
    replaycore::ObjectStore store(objects.c_str());
    replaycore::MarkJournal marks(placement);
    marks.AddMarks(geometry, (flags & 2) ? record : nullptr);
    replaycore::fuzzing::RenderEveryBand(store, marks, (flags >> 2) & 3, (flags >> 4) & 3, placement);
  } catch (const RepExp&) {
  }
  return 0;
}
