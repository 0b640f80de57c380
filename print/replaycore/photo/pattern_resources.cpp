/*
 * Finds a texture bitmap in a module's resources, checks its length and hands out a pointer into
 * it. The bytes are not copied, so the module must stay loaded while a pattern is in use.
 */
#include "pattern_resources.h"

#include "platform/resources.h"

namespace replaycore::photo {

std::int32_t PatternSide(int id) {
  if (id >= 1 && id <= 3) return 128;
  if (id == 4) return 256;
  return 0;
}

bool PatternFits(int id, std::uint64_t size) {
  std::int32_t side = PatternSide(id);
  if (side == 0) return false;
  // For id 1 this asks for 1078 + 128 x 128 = 17462 bytes.
  return size >= kPatternPixelOffset + static_cast<std::uint64_t>(side) * side;
}

bool LoadPattern(HMODULE module, int id, PexPattern& out) {
  // Cleared first, so after any failure the record is empty and ReleasePattern has nothing to
  // free.
  out = PexPattern{};
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(static_cast<WORD>(id)), MAKEINTRESOURCEA(kPatternResourceType));
  if (!found) return false;
  HGLOBAL loaded = LoadResource(module, found);
  if (!loaded) return false;
  const void* bytes = LockResource(loaded);
  // The texture stage reads every pixel byte: a short resource is refused here.
  DWORD size = SizeofResource(module, found);
  if (!bytes || !PatternFits(id, size)) {
    FreeResource(loaded);
    return false;
  }
  out.resource = loaded;
  out.bytes = static_cast<const std::uint8_t*>(bytes);
  out.size = size;
  out.side = PatternSide(id);
  return true;
}

void ReleasePattern(PexPattern& pattern) {
  if (pattern.resource) FreeResource(pattern.resource);
  pattern = PexPattern{};
}

}  // namespace replaycore::photo
