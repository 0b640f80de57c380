// How pages sit on a sheet: the rotation class, the page placement table of
// one sheet and the automatic rotation of pages on wide continuous paper.
#pragma once

#include <array>
#include <vector>

#include "devmode.h"
#include "services.h"

namespace propkit {

// One 84-byte entry of the placement table.
struct PagePlacement {
  std::int32_t printed = 1;
  std::int32_t x = 0, y = 0;
  std::array<std::int32_t, 4> page{}, frame{}, lines{}, watermark{};
  std::int32_t width = 0, height = 0;
};
constexpr std::size_t kPagePlacementSize = 84;
void EncodePagePlacement(const PagePlacement& entry, std::uint8_t* out);

// The 4-bit orientation code and the rotation class 0-3 of replay option 1.
int OrientationCode(const DevMode& devmode);
int RotationClass(const DevMode& devmode);
inline bool PageTurned(const DevMode& devmode) { return (RotationClass(devmode) & 2) != 0; }

// Layout count of replay option 3: 0, 2^(k-1) or -((k-1)^2); layout code 0 reads as 1.
int LayoutCount(const DevMode& devmode);
// The placement table: |LayoutCount| entries.
std::vector<PagePlacement> PlacementTable(const DevMode& devmode);

// Copies source to target and turns the page when it qualifies; 1 when turned.
int DoAutoRotate(Services& services, void* catalogue, DevMode& target, const DevMode& source);

}  // namespace propkit
