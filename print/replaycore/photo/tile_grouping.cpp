// Groups of touching tiles: merge passes, demotion of unclean groups to
// mosaics, placement of the tiles in their groups and strip alignment.
#include <algorithm>
#include <limits>

#include "tile_set.h"

namespace replaycore::photo {
namespace {

constexpr std::int64_t kMin32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kMax32 = std::numeric_limits<std::int32_t>::max();

std::int32_t Clamp32(std::int64_t value) { return static_cast<std::int32_t>(std::clamp(value, kMin32, kMax32)); }

// The scale bit for two cross products of reference sizes.
std::int32_t ScaleFlag(std::int64_t first, std::int64_t second) {
  // Equal products mean equal scales and no flag. Up to and including a tenth apart counts as
  // near: 110 against 100 is near, 111 against 100 is far. The products may fill nearly 64 bits,
  // so the factors 10 and 11 are applied in 128 bits.
  if (first == second) return 0;
  const __int128 larger = std::max(first, second);
  const __int128 smaller = std::min(first, second);
  return larger * 10 > smaller * 11 ? kGroupScaleFar : kGroupScaleNear;
}

bool EmptyRect(const PexGroup& g) { return g.left >= g.right || g.top >= g.bottom; }

// An empty rectangle adds nothing to the union, so its coordinates must not reach the min and max
// below; two empty ones give all zeros.
void UniteRects(PexGroup& a, const PexGroup& b) {
  if (EmptyRect(b)) {
    if (EmptyRect(a)) a.left = a.top = a.right = a.bottom = 0;
    return;
  }
  if (EmptyRect(a)) {
    a.left = b.left, a.top = b.top, a.right = b.right, a.bottom = b.bottom;
    return;
  }
  a.left = std::min(a.left, b.left);
  a.top = std::min(a.top, b.top);
  a.right = std::max(a.right, b.right);
  a.bottom = std::max(a.bottom, b.bottom);
}

// The offset along one axis where two 1:1 groups overlap on it, or false when
// they cannot be joined there.
bool OverlapOffset(std::int32_t a_low, std::int32_t a_high, std::int32_t b_low, std::int32_t b_high,
                   std::int64_t& offset) {
  // The offset is how far the union extends beyond a. For a = 0..100 and b = 60..160 the second
  // test gives 160 - 100 = 60, and the joined width becomes 160. A span b strictly inside a passes
  // neither test.
  if (b_low <= a_low && a_low < b_high) {
    offset = static_cast<std::int64_t>(a_low) - b_low;
    return true;
  }
  if (b_low < a_high && a_high <= b_high) {
    offset = static_cast<std::int64_t>(b_high) - a_high;
    return true;
  }
  return false;
}

// Merges b into a when they have one format and kind and touch; b is left
// as it is.
bool MergeInto(PexGroup& a, const PexGroup& b) {
  if (a.format != b.format || a.kind != b.kind) return false;
  // Shared edges count as touching, since only a real gap is rejected. Up to here a is unchanged,
  // so a false result has no effect.
  if (b.left > a.right || b.top > a.bottom || b.right < a.left || b.bottom < a.top) return false;
  // Flags only accumulate: whatever b picked up in earlier merges carries over to a and is never
  // cleared.
  std::int32_t flags = b.flags;
  std::int64_t dx = 0, dy = 0;
  // Contact along a vertical edge is tested first, so two groups that meet only at a corner come
  // out as side by side and misaligned, which BuildGroups later demotes.
  if (a.right == b.left || a.left == b.right) {
    flags |= kGroupSideBySide;
    dx = b.joined_width;
    if (a.top != b.top || a.bottom != b.bottom) flags |= kGroupMisaligned;
  } else if (a.bottom == b.top || a.top == b.bottom) {
    flags |= kGroupStacked;
    dy = b.joined_height;
    if (a.left != b.left || a.right != b.right) flags |= kGroupMisaligned;
  } else if (a.reference_destination_width == a.reference_source_width &&
             b.reference_destination_width == b.reference_source_width && a.top == b.top && a.bottom == b.bottom) {
    flags |= OverlapOffset(a.left, a.right, b.left, b.right, dx) ? kGroupSideBySide : kGroupOverlap;
  } else if (a.reference_destination_height == a.reference_source_height &&
             b.reference_destination_height == b.reference_source_height && a.left == b.left &&
             a.right == b.right) {
    flags |= OverlapOffset(a.top, a.bottom, b.top, b.bottom, dy) ? kGroupStacked : kGroupOverlap;
  } else {
    flags |= kGroupOverlap;
  }
  // Compares source to destination ratios by cross multiplication, avoiding division. 100 drawn at
  // 200 and 50 drawn at 100 give 100 x 100 and 200 x 50, the same scale. The reference sizes of a
  // are not changed by a merge, so they stay those of the tile it started from.
  flags |= ScaleFlag(static_cast<std::int64_t>(a.reference_source_width) * b.reference_destination_width,
                     static_cast<std::int64_t>(a.reference_destination_width) * b.reference_source_width);
  flags |= ScaleFlag(static_cast<std::int64_t>(a.reference_source_height) * b.reference_destination_height,
                     static_cast<std::int64_t>(a.reference_destination_height) * b.reference_source_height);
  a.flags |= flags;
  a.joined_width = Clamp32(a.joined_width + dx);
  a.joined_height = Clamp32(a.joined_height + dy);
  a.largest_width = std::max(a.largest_width, b.largest_width);
  a.largest_height = std::max(a.largest_height, b.largest_height);
  UniteRects(a, b);
  return true;
}

// One merge pass from `in` into `out`, walking `in` forwards or backwards.
void MergePass(const std::vector<PexGroup>& in, std::vector<PexGroup>& out, bool backwards) {
  out.clear();
  const std::size_t n = in.size();
  for (std::size_t step = 0; step < n; ++step) {
    const PexGroup& group = in[backwards ? n - 1 - step : step];
    // Each group is compared only with the last one written, so a pass joins neighbours in list
    // order. The two vectors must be different, as out is cleared first.
    if (out.empty() || !MergeInto(out.back(), group)) out.push_back(group);
  }
}

bool Overlaps(const PexTile& tile, const PexGroup& group) {
  return std::max(tile.top, group.top) < std::min(tile.bottom, group.bottom) &&
         std::max(tile.left, group.left) < std::min(tile.right, group.right);
}

}  // namespace

// Computes value x numerator / divisor, rounding halves away from zero: 5 x 1 / 2 gives 3 and -5 x
// 1 / 2 gives -3. The product is formed in 128 bits, the result is clamped to 32 bits, and a zero
// divisor gives 0.
std::int32_t MulDivRounded(std::int64_t value, std::int64_t numerator, std::int64_t divisor) {
  if (divisor == 0) return 0;
  __int128 product = static_cast<__int128>(value) * numerator;
  const bool negative = (product < 0) != (divisor < 0);
  if (product < 0) product = -product;
  const __int128 magnitude = divisor < 0 ? -static_cast<__int128>(divisor) : divisor;
  __int128 quotient = (product + magnitude / 2) / magnitude;
  if (negative) quotient = -quotient;
  if (quotient < kMin32) return static_cast<std::int32_t>(kMin32);
  if (quotient > kMax32) return static_cast<std::int32_t>(kMax32);
  return static_cast<std::int32_t>(quotient);
}

// Starts with one group per tile, merges until nothing more joins in the passes, then decides
// which groups stay joined. Tiles are only read here; PlaceTiles assigns them to groups
// afterwards.
void PexTileSet::BuildGroups(const PexParams& params) {
  groups_.clear();
  groups_.reserve(tiles_.size());
  scratch_.reserve(tiles_.size());
  for (const PexTile& tile : tiles_) {
    PexGroup group{};
    group.format = tile.format;
    group.kind = tile.kind;
    group.joined = 1;
    group.params = params;
    group.left = tile.left, group.top = tile.top, group.right = tile.right, group.bottom = tile.bottom;
    group.reference_source_width = tile.source_width;
    group.reference_source_height = tile.source_height < 0 ? Clamp32(-static_cast<std::int64_t>(tile.source_height))
                                                           : tile.source_height;
    group.reference_destination_width = Clamp32(static_cast<std::int64_t>(tile.right) - tile.left);
    group.reference_destination_height = Clamp32(static_cast<std::int64_t>(tile.bottom) - tile.top);
    group.joined_width = group.largest_width = tile.source_width;
    group.joined_height = group.largest_height = tile.source_height;
    groups_.push_back(group);
  }
  if (groups_.empty()) return;

  // Forward and backward passes until the count settles.
  for (;;) {
    const std::size_t before = groups_.size();
    MergePass(groups_, scratch_, false);
    // Walking backwards writes the list in reverse, so each round flips the group order. Group
    // indices therefore need not follow tile order. A round never adds groups, so the loop ends as
    // soon as one fails to reduce the count.
    MergePass(scratch_, groups_, true);
    if (groups_.size() == before || groups_.size() <= 1) break;
  }

  // Every pair once more, for groups that only a later merge brought together.
  if (groups_.size() > 1) {
    std::vector<bool> kept(groups_.size(), true);
    for (std::size_t i = 0; i < groups_.size(); ++i) {
      if (!kept[i]) continue;
      // The scan covers indices below i as well, because group i grows as it absorbs others and
      // may now reach a group that an earlier i could not.
      for (std::size_t j = 0; j < groups_.size(); ++j) {
        if (j == i || !kept[j]) continue;
        if (MergeInto(groups_[i], groups_[j])) kept[j] = false;
      }
    }
    std::size_t count = 0;
    for (std::size_t i = 0; i < groups_.size(); ++i) {
      // The write position never passes i, so compacting in place overwrites no group that is
      // still to be read.
      if (kept[i]) groups_[count++] = groups_[i];
    }
    groups_.resize(count);
  }

  for (PexGroup& group : groups_) {
    // A group joined on both axes, such as a two by two grid, is not a single row or column, so it
    // is demoted too. A near scale alone does not demote; PlaceTiles leaves that to AlignStrip.
    const bool both_axes = (group.flags & kGroupSideBySide) && (group.flags & kGroupStacked);
    if ((group.flags & (kGroupOverlap | kGroupMisaligned | kGroupScaleFar)) || both_axes) {
      group.joined = 0;
      group.params.effect_selector = -1;
      group.params.noise_flag = 0;
    }
  }
}

void PexTileSet::PlaceTiles() {
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    PexGroup& group = groups_[g];
    const std::int64_t group_width = static_cast<std::int64_t>(group.right) - group.left;
    const std::int64_t group_height = static_cast<std::int64_t>(group.bottom) - group.top;
    for (PexTile& tile : tiles_) {
      // A tile goes to the first group in list order that overlaps it with the same format and
      // kind, and later groups skip it. Sharing only an edge is not overlap here, unlike in
      // MergeInto.
      if (tile.group != -1 || tile.format != group.format || tile.kind != group.kind || !Overlaps(tile, group))
        continue;
      ++group.count;
      tile.group = static_cast<std::int32_t>(g);
      if (!group.joined) continue;
      // Scales the page offset to joined source pixels: in a group 200 wide on the page with
      // joined width 100, a tile starting 100 from the left edge gets x = 50.
      tile.x = MulDivRounded(static_cast<std::int64_t>(tile.left) - group.left, group.joined_width, group_width);
      tile.y = MulDivRounded(static_cast<std::int64_t>(tile.top) - group.top, group.joined_height, group_height);
      tile.x_end = Clamp32(static_cast<std::int64_t>(tile.x) + tile.source_width);
      tile.y_end = Clamp32(static_cast<std::int64_t>(tile.y) + tile.source_height);
    }
    // With slightly different scales the proportional positions leave small gaps or overlaps
    // between tiles. Alignment closes them, and a group that cannot be aligned is no longer
    // joined.
    if (group.joined && (group.flags & kGroupScaleNear) && !AlignStrip(g)) group.joined = 0;
  }
}

// Sets the tiles of a row or column end to end, using the positions PlaceTiles has just computed.
// Returns false if they do not form such a strip; a group of one tile needs nothing.
bool PexTileSet::AlignStrip(std::size_t g) {
  PexGroup& group = groups_[g];
  if (group.count <= 1) return true;
  std::vector<PexTile*> strip;
  for (PexTile& tile : tiles_) {
    if (tile.group == static_cast<std::int32_t>(g)) strip.push_back(&tile);
  }
  if (strip.front()->x != 0 || strip.front()->y != 0) return false;
  const bool across = group.flags & kGroupSideBySide;
  if (!across && !(group.flags & kGroupStacked)) return false;
  // The order is checked for the whole strip before any tile moves, so a false result leaves
  // positions untouched. Tiles must come in strictly increasing position in list order; two at the
  // same place fail.
  for (std::size_t i = 1; i < strip.size(); ++i) {
    const bool ordered = across ? strip[i]->x > strip[i - 1]->x : strip[i]->y > strip[i - 1]->y;
    if (!ordered) return false;
  }
  for (std::size_t i = 1; i < strip.size(); ++i) {
    PexTile& tile = *strip[i];
    const PexTile& previous = *strip[i - 1];
    if (across) {
      // Two tiles with source width 100, drawn 100 and 105 wide, are first placed at 0 and 98. The
      // shift of 2 moves the second to 100..200, and its length stays the same.
      const std::int64_t shift = static_cast<std::int64_t>(previous.x_end) - tile.x;
      tile.x = previous.x_end;
      tile.x_end = Clamp32(tile.x_end + shift);
    } else {
      const std::int64_t shift = static_cast<std::int64_t>(previous.y_end) - tile.y;
      tile.y = previous.y_end;
      tile.y_end = Clamp32(tile.y_end + shift);
    }
  }
  if (across) {
    // The last end replaces the earlier joined size, so the group is exactly as long as its tiles
    // laid end to end.
    group.joined_width = strip.back()->x_end;
  } else {
    group.joined_height = strip.back()->y_end;
  }
  return true;
}

// Releases the tiles of a group so that they count as unclaimed again. The group's entry stays in
// the list, which keeps the indices stored in other tiles valid. An index out of range is ignored.
void PexTileSet::DropGroup(std::size_t g) {
  if (g >= groups_.size()) return;
  std::int32_t left = groups_[g].count;
  for (PexTile& tile : tiles_) {
    // The count taken from the group lets the scan stop once its last tile is released.
    if (left <= 0) break;
    if (tile.group == static_cast<std::int32_t>(g)) {
      tile.group = -1;
      --left;
    }
  }
}

}  // namespace replaycore::photo
