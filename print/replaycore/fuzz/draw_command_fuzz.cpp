// A draw-command file of arbitrary bytes through opening, indexing, sizes and
// bounds, then every element locked, fetched and unlocked in both read modes
// with the conversion flag on and off. Failures must be replay exceptions.
#include <cstdint>

#include "elements/payloads.h"
#include "fuzz_support.h"
#include "status/replay_exception.h"
#include "store/draw_element_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  replaycore::fuzzing::Prepare();
  if (size > (1u << 20)) return 0;
  const std::string path = replaycore::fuzzing::WriteInput("fuzz.dc", data, size);
  using replaycore::DrawElementStore;
  try {
    DrawElementStore store(nullptr, path.c_str());
    store.Index();
    const DWORD count = store.Count() < 4096 ? store.Count() : 4096;
    for (DWORD i = 0; i < count; ++i) {
      RECT bounds;
      try {
        store.Kind(i);
        store.Bounds(i, bounds);
      } catch (const replaycore::ReplayException::RepExp&) {
      }
    }
    for (int pass = 0; pass < 4; ++pass) {
      store.SetReadMode(pass & 1);
      store.SetConvertTo24(pass & 2);
      for (DWORD i = 0; i < count; ++i) {
        try {
          store.Lock(i);
          int kind = -1;
          const void* payload = store.Get(i, kind);
          if (kind < 0 || kind > 10) __builtin_trap();
          // Touch what the payload's pointers and sizes promise.
          volatile std::uint8_t sink = 0;
          if (kind == replaycore::kKindDibToDevice) {
            const auto* p = static_cast<const replaycore::DibToDevicePayload*>(payload);
            for (std::size_t b = 0; b < p->bitsSize; b += 97) sink = sink + static_cast<const std::uint8_t*>(p->bits)[b];
            for (std::size_t b = 0; b < p->infoSize; b += 13) sink = sink + reinterpret_cast<const std::uint8_t*>(p->info)[b];
          } else if (kind == replaycore::kKindStretchDib) {
            const auto* p = static_cast<const replaycore::StretchDibPayload*>(payload);
            for (std::size_t b = 0; b < p->bitsSize; b += 97) sink = sink + static_cast<const std::uint8_t*>(p->bits)[b];
          } else if (kind == replaycore::kKindText) {
            const auto* p = static_cast<const replaycore::TextPayload*>(payload);
            if (p->font) sink = sink + p->font[-p->fontBase] + (p->font - p->fontBase)[p->fontImageSize - 1];
          } else if (kind == replaycore::kKindBitmapBlit) {
            const auto* p = static_cast<const replaycore::BitmapBlitPayload*>(payload);
            const std::size_t used = static_cast<std::size_t>(p->bitmap.bmWidthBytes) * p->bitmap.bmHeight;
            if (used) sink = sink + static_cast<const std::uint8_t*>(p->bitmap.bmBits)[used - 1];
          }
          (void)sink;
        } catch (const replaycore::ReplayException::RepExp&) {
        }
      }
      // Unlock in reverse, so referencing elements go before and after their images.
      for (DWORD i = count; i-- > 0;) store.Unlock(i);
    }
  } catch (const replaycore::ReplayException::RepExp&) {
  }
  return 0;
}
