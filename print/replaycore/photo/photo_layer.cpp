#include "photo_layer.h"

#include <cstring>

namespace replaycore::photo {
namespace {

constexpr WORD kClassSetDibBits = 3;
constexpr WORD kClassStretch = 4;
constexpr int kReadHeadersOnly = 1;

// Unlocks an element however its offer ends.
class ElementLock {
 public:
  ElementLock(PhotoElementStore& store, DWORD index) : store_(store), index_(index) { store_.Lock(index_); }
  ~ElementLock() { store_.Unlock(index_); }
  ElementLock(const ElementLock&) = delete;
  ElementLock& operator=(const ElementLock&) = delete;

 private:
  PhotoElementStore& store_;
  DWORD index_;
};

// Size 52, the option's six DWORDs from the version on, the rest zero.
PexParams ParamsFromOption(const std::int32_t option[6]) {
  PexParams params{};
  params.size = 52;
  params.version = option[0];
  params.scene_mode = option[1];
  params.effect_selector = option[2];
  params.effect_level = option[3];
  params.noise_flag = option[4];
  params.colour_type = option[5];
  return params;
}

}  // namespace

PhotoLayer::Setup PhotoLayer::SetupSheet(PhotoOptions& options, int preview) {
  if (options.PexEnable() == 0) {
    Release();
    store_.SetConvertTo24(false);
    return Setup::kOff;
  }
  std::int32_t option[6] = {};
  options.PexParams24(option);
  const PexParams params = ParamsFromOption(option);
  const int preview_flag = preview ? 1 : 0;
  if (std::memcmp(&params, &params_, sizeof(PexParams)) == 0 && preview_flag == preview_) return Setup::kUnchanged;

  Release();
  try {
    store_.SetConvertTo24(true);
    store_.SetReadMode(kReadHeadersOnly);
    CollectTiles();
    params_ = params;
    preview_ = preview_flag;
    if (tiles_.tiles().empty()) return Setup::kNoPhotos;
    tiles_.BuildGroups(params_);
    tiles_.PlaceTiles();
  } catch (...) {
    Release();
    throw;
  }
  return Setup::kPhotos;
}

void PhotoLayer::CollectTiles() {
  const DWORD count = store_.Count();
  for (DWORD index = 0; index < count; ++index) {
    const WORD record_class = store_.Kind(index) & 0xFF;
    if (record_class != kClassSetDibBits && record_class != kClassStretch) continue;
    ElementLock lock(store_, index);
    int kind = -1;
    const void* payload = store_.Get(index, kind);
    // The payload is read by the kind the store gives it: a bitmap copy
    // shares its record class with the stretches.
    if (!payload) continue;
    if (kind == kKindDibToDevice) {
      tiles_.OfferDibToDevice(static_cast<std::int32_t>(index), *static_cast<const DibToDevicePayload*>(payload));
    } else if (kind == kKindStretchDib) {
      tiles_.OfferStretchDib(static_cast<std::int32_t>(index), *static_cast<const StretchDibPayload*>(payload));
    }
  }
}

void PhotoLayer::Release() {
  tiles_.Clear();
  params_ = PexParams{};
  preview_ = 0;
}

}  // namespace replaycore::photo
