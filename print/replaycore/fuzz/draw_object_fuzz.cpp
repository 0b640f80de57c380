// A draw-object file of arbitrary bytes, with pen and brush offsets taken from
// the input's first bytes, realized on a real band device.
#include <cstdint>
#include <vector>

#include "bandrast.h"
#include "fuzz_support.h"
#include "objects/object_store.h"
#include "objects/realized_objects.h"
#include "status/replay_exception.h"

// The input's first 16 bytes are four little-endian offsets and the rest is the object file, so
// anything shorter than 16 is skipped. Rounds 0 and 2 realize a brush and rounds 1 and 3 a pen,
// all on one device and one store.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  replaycore::fuzzing::Prepare();
  if (size < 16 || size > (1u << 20)) return 0;
  const std::string path = replaycore::fuzzing::WriteInput("fuzz.do", data + 16, size - 16);
  // A row is 32 * 3 = 96 bytes, already a multiple of four, so 32 rows need no padding.
  static std::vector<std::uint8_t> buffer(32 * 32 * 3);
  bandrast::BrsSurfaceDesc desc{bandrast::BRS_TYPE_DIRECT, 24, 360, 32, 32, 360};
  RECT zero{0, 0, 0, 0};
  bandrast::BrsHandle* handle = BRSEnable(&desc, &zero, buffer.data(), nullptr);
  RECT band{0, 0, 32, 32};
  BRSControl(handle, bandrast::BRS_SETBANDRECT, &band, nullptr);
  try {
    replaycore::ObjectStore store(path.c_str());
    replaycore::RealizedObjects realized;
    realized.Attach(&store, handle);
    for (int i = 0; i < 4; ++i) {
      const std::uint8_t* o = data + i * 4;
      // The top byte is widened to DWORD first, because shifting 0x80 or more by 24 would overflow
      // an int.
      const LONG offset = static_cast<LONG>(o[0] | (o[1] << 8) | (o[2] << 16) | (static_cast<DWORD>(o[3]) << 24));
      try {
        if (i & 1) {
          realized.penRequest = offset;
          realized.RealizedPen();
        } else {
          realized.brushRequest = offset;
          if (const bandrast::BrsPhysBrush* brush = realized.RealizedBrush()) {
            bandrast::DRAWMODE mode{};
            mode.Rop2 = bandrast::R2_COPYPEN;
            BRSDevBitBlt(handle, 0, 0, nullptr, 0, 0, 32, 32, bandrast::PATCOPY, brush, &mode, &band);
          }
        }
      } catch (const replaycore::ReplayException::RepExp&) {
      }
    }
    store.Reopen();
  } catch (const replaycore::ReplayException::RepExp&) {
  }
  // Stands after the try block, so the handle is released even when the store refuses the file.
  BRSDisable(handle);
  return 0;
}
