/*
 * Builds a replacement for a photographic element whose 24-bit pixels come from the correction
 * engine. Make plans the geometry, writes the bitmap header, sizes the buffer and has it filled,
 * from the one tile for a mosaic or from all overlapping tiles for a joined group. It then points
 * the payload at the copy's own header and pixels. Unusable source pixels give a null result,
 * while engine errors, unexpected element kinds and failed pixel buffers are thrown. Source
 * elements stay locked until the engine has let go of their pixels, which rests on the order in
 * which the local guards are declared.
 */
#include "corrected_copy.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "pex_engine.h"
#include "status/replay_exception.h"

namespace replaycore::photo {
namespace {

constexpr int kReadWhole = 0;
constexpr std::int32_t kLayoutBgr = 2;

std::int32_t FormatWord(std::int32_t tile_format) {
  // The tile's flag marks top-down rows and the engine's marks bottom-up ones, hence the inverted
  // test.
  return kLayoutBgr | ((tile_format & kFormatTopDown) ? 0 : kBottomUp);
}

// The elements a fetch locked, unlocked straight at the store when it ends.
class HeldElements {
 public:
  explicit HeldElements(PhotoElementStore& store) : store_(store) {}
  ~HeldElements() {
    // Runs on early returns and exceptions too. An index locked twice is unlocked twice, as each
    // lock has its own entry.
    for (DWORD index : held_) store_.Unlock(index);
  }
  HeldElements(const HeldElements&) = delete;
  HeldElements& operator=(const HeldElements&) = delete;
  const void* LockAndGet(DWORD index, int& kind) {
    store_.Lock(index);
    held_.push_back(index);
    return store_.Get(index, kind);
  }

 private:
  PhotoElementStore& store_;
  std::vector<DWORD> held_;
};

// Releases the engine's hold on the source pixels; declared after the held
// elements, so it runs before they are unlocked.
class RegionRelease {
 public:
  RegionRelease(PexGroupContext* context, int x0, int y0, int x1, int y1)
      : context_(context), x0_(x0), y0_(y0), x1_(x1), y1_(y1) {}
  ~RegionRelease() { PexReleaseRegion(context_, x0_, y0_, x1_, y1_); }
  RegionRelease(const RegionRelease&) = delete;
  RegionRelease& operator=(const RegionRelease&) = delete;

 private:
  PexGroupContext* context_;
  int x0_, y0_, x1_, y1_;
};

// The tile's 24-bit source pixels in the element just fetched, or null.
TilePixels SourcePixels(const PexTile& tile, int kind, const void* payload) {
  // A missing payload or another kind is an error and throws; a bitmap that is merely unusable
  // gives null pixels below, and the caller gives up the copy quietly.
  if (!payload || (kind != kKindDibToDevice && kind != kKindStretchDib)) throw ReplayException::OutOfRange();
  const BITMAPINFO* info = kind == kKindDibToDevice ? static_cast<const DibToDevicePayload*>(payload)->info
                                                    : static_cast<const StretchDibPayload*>(payload)->info;
  if (!info || info->bmiHeader.biBitCount != 24) return {};
  return kind == kKindDibToDevice ? LocateTilePixels(tile, *static_cast<const DibToDevicePayload*>(payload))
                                  : LocateTilePixels(tile, *static_cast<const StretchDibPayload*>(payload));
}

PexImageInfo Description(std::int32_t width, std::int32_t height, std::int32_t format, std::int32_t bytes_per_line) {
  PexImageInfo info{};
  info.width = width;
  info.height = height;
  info.bits_per_pixel = 24;
  info.format = FormatWord(format);
  info.bytes_per_line = bytes_per_line;
  return info;
}

// Rounds the row up to a multiple of four bytes: width 5 needs 15 and gets 16, width 100 needs
// exactly 300. The long long factor keeps the product from overflowing.
std::int32_t Stride24Of(std::int32_t width) { return static_cast<std::int32_t>((3ll * width + 3) & ~3ll); }

// Rows of a neighbouring tile copied out of its element, put at x, y.
struct LentRows {
  std::int32_t x, y;
  PexImageInfo description;
  // Owned here because the element is unlocked before the engine reads these rows.
  std::vector<BYTE> pixels;
};

}  // namespace

class CopyMaker {
 public:
  // The tile must already belong to a group, as its group index is used unchecked. Any kind other
  // than kKindDibToDevice is read as a stretch payload, so the caller has to pass a matching pair.
  static std::unique_ptr<PexImage> Make(PhotoElementStore& store, PexTileSet& set, std::size_t tile_index, int kind,
                                        const void* payload) {
    const PexTile& tile = set.tiles()[tile_index];
    const PexGroup& group = set.groups()[static_cast<std::size_t>(tile.group)];
    auto copy = std::make_unique<PexImage>(kind);
    CopyPlan plan;
    const BITMAPINFO* info;
    if (kind == kKindDibToDevice) {
      const auto& element = *static_cast<const DibToDevicePayload*>(payload);
      plan = PlanDibCopy(group, tile, element);
      copy->dib_ = plan.dib;
      info = element.info;
    } else {
      const auto& element = *static_cast<const StretchDibPayload*>(payload);
      plan = PlanStretchCopy(group, tile, element);
      copy->stretch_ = plan.stretch;
      info = element.info;
    }
    // Starting from the element's header keeps fields such as the resolution; those that describe
    // the stored pixels are replaced below.
    if (info) copy->header_ = info->bmiHeader;
    copy->header_.biSize = sizeof(BITMAPINFOHEADER);
    copy->header_.biBitCount = 24;
    copy->header_.biCompression = BI_RGB;
    copy->header_.biClrUsed = copy->header_.biClrImportant = 0;
    copy->header_.biWidth = plan.header_width;
    copy->header_.biHeight = plan.header_height;
    const std::int32_t rows = plan.header_height < 0 ? -plan.header_height : plan.header_height;
    // Rows are counted without the sign that marks top-down order: width 5 and height -8 give 8
    // rows of 16 bytes, 128 in all.
    const std::size_t size = static_cast<std::size_t>(Stride24Of(plan.header_width)) * rows;
    copy->header_.biSizeImage = static_cast<DWORD>(size);
    const auto* header = reinterpret_cast<const BITMAPINFO*>(&copy->header_);
    // An empty plan skips both the buffer and the engine, and still returns a copy, with null bits
    // and size 0.
    if (!plan.empty) {
      try {
        copy->pixels_.resize(size);
      } catch (const std::bad_alloc&) {
        throw ReplayException::BadAlloc();
      }
      const bool fetched = plan.joined ? FetchRegion(store, set, tile_index, plan.region, copy->pixels_.data())
                                       : FetchTile(store, set, tile_index, copy->pixels_.data());
      if (!fetched) return nullptr;
    }
    // Taken only after the buffer has its final size. The payload points into this very object, at
    // its pixels and header, so it stays valid while the PexImage stays where it is; moving the
    // unique_ptr does not disturb it.
    const void* bits = copy->pixels_.empty() ? nullptr : copy->pixels_.data();
    if (kind == kKindDibToDevice) {
      copy->dib_.bits = bits, copy->dib_.bitsSize = copy->pixels_.size();
      copy->dib_.info = header, copy->dib_.infoSize = sizeof(BITMAPINFOHEADER);
    } else {
      copy->stretch_.bits = bits, copy->stretch_.bitsSize = copy->pixels_.size();
      copy->stretch_.info = header, copy->stretch_.infoSize = sizeof(BITMAPINFOHEADER);
    }
    return copy;
  }

 private:
  static bool FetchTile(PhotoElementStore& store, PexTileSet& set, std::size_t tile_index, BYTE* destination) {
    const PexTile& tile = set.tiles()[tile_index];
    // A mosaic tile is handed over as an image of its own, so its source and its result both start
    // at 0, 0 whatever its place in the group.
    PexGroupContext* context = set.groups()[static_cast<std::size_t>(tile.group)].context;
    store.SetReadMode(kReadWhole);
    HeldElements held(store);
    int kind = -1;
    const void* payload = held.LockAndGet(static_cast<DWORD>(tile.element), kind);
    const TilePixels pixels = SourcePixels(tile, kind, payload);
    if (!pixels.pixels) return false;
    PexImageInfo description = Description(tile.source_width, tile.source_height, tile.format, pixels.bytes_per_line);
    // Set up before the source is put, so the engine's hold is released even when one of the calls
    // below fails.
    RegionRelease release(context, 0, 0, tile.source_width, tile.source_height);
    if (PexPutSource(context, 0, 0, &description, pixels.pixels) != 0) throw ReplayException::PexError();
    // The same description now serves the output: size and row order stay, but the rows are packed
    // to the stride Make used for the buffer, not the element's own.
    description.bytes_per_line = Stride24Of(tile.source_width);
    if (PexGetCorrected(context, 0, 0, tile.source_width, tile.source_height, &description, destination, 0, 0) != 0)
      throw ReplayException::PexError();
    return true;
  }

  static bool FetchRegion(PhotoElementStore& store, PexTileSet& set, std::size_t tile_index, const RECT& region,
                          BYTE* destination) {
    const PexTile& requested = set.tiles()[tile_index];
    const std::int32_t g = requested.group;
    const PexGroup& group = set.groups()[static_cast<std::size_t>(g)];
    // Working copies, because PexMapRect rewrites them in place with the source area the region
    // needs. The region itself stays in corrected-image coordinates for the final fetch.
    std::int32_t x0 = region.left, y0 = region.top, x1 = region.right, y1 = region.bottom;
    PexMapRect(group.context, 0, &x0, &y0, &x1, &y1);  // its result is of no consequence
    store.SetReadMode(kReadWhole);
    // The group's tiles go to the engine in the tile list's order, so that
    // where two overlap the later one's pixels win in every copy cut from the
    // joined image. Neighbouring tiles lend their rows first, each element
    // unlocked at once while the engine holds no tile yet; the requested
    // tile's own pixels are put in its place among them.
    std::vector<LentRows> lent;
    std::size_t requested_at = 0;  // lent tiles put before the requested one
    bool requested_overlaps = false;
    auto overlaps = [&](const PexTile& tile) {
      // Edges are half open, so a tile that only touches the mapped area does not count.
      return tile.group == g && std::max(tile.y, y0) < std::min(tile.y_end, y1) &&
             std::max(tile.x, x0) < std::min(tile.x_end, x1);
    };
    for (const PexTile& tile : set.tiles()) {
      if (!overlaps(tile)) continue;
      // Compared by address, not by content, so another tile with equal fields is still treated as
      // a neighbour.
      if (&tile == &requested) {
        requested_at = lent.size();
        requested_overlaps = true;
      } else if (!LendRows(store, tile, y0, y1, lent)) {
        // One unreadable neighbour abandons the whole copy, rather than leaving a gap in the
        // joined source.
        return false;
      }
    }
    HeldElements held(store);
    // Declared after the lent rows as well as the held element, so both outlive the engine's hold
    // on them. It covers the whole joined image, whichever tiles were put.
    RegionRelease release(group.context, 0, 0, group.joined_width, group.joined_height);
    auto put_lent = [&](std::size_t from, std::size_t to) {
      for (std::size_t i = from; i < to; ++i)
        if (PexPutSource(group.context, lent[i].x, lent[i].y, &lent[i].description, lent[i].pixels.data()) != 0)
          throw ReplayException::PexError();
    };
    // When the requested tile has no part in the region, all lent tiles go in the first call and
    // the second one puts nothing.
    if (!requested_overlaps) requested_at = lent.size();
    // With overlapping tiles A, requested, B in list order, lent holds A and B and requested_at is
    // 1: A goes first, then the requested tile, then B.
    put_lent(0, requested_at);
    if (requested_overlaps) {
      int kind = -1;
      // This lock lasts until the function returns, since the engine gets the element's own pixels
      // here and not a copy.
      const void* payload = held.LockAndGet(static_cast<DWORD>(requested.element), kind);
      const TilePixels pixels = SourcePixels(requested, kind, payload);
      if (!pixels.pixels) return false;
      const PexImageInfo description =
          Description(requested.source_width, requested.source_height, requested.format, pixels.bytes_per_line);
      if (PexPutSource(group.context, requested.x, requested.y, &description, pixels.pixels) != 0)
        throw ReplayException::PexError();
    }
    put_lent(requested_at, lent.size());
    const std::int32_t width = region.right - region.left;
    const std::int32_t height = region.bottom - region.top;
    // The rows are as wide as the region, which matches the header width Make used to size the
    // destination. Row order follows the requested tile.
    const PexImageInfo description = Description(width, height, requested.format, Stride24Of(width));
    if (PexGetCorrected(group.context, region.left, region.top, width, height, &description, destination,
                        region.left, region.top) != 0)
      throw ReplayException::PexError();
    return true;
  }

  // A neighbouring tile lends the engine only its rows the region reads
  // (the mapped rows y0 to y1, one more each side), copied out, so that its
  // element is unlocked at once: while a copy is made, only the requested
  // element stays built, not every band around it.
  static bool LendRows(PhotoElementStore& store, const PexTile& tile, std::int32_t y0, std::int32_t y1,
                       std::vector<LentRows>& lent) {
    // Counted from the tile's top row and cut to the tile. With tile.y 100, source_height 50, y0
    // 120 and y1 135, first is 19 and end is 36, so 17 rows are lent.
    const std::int64_t first = std::clamp<std::int64_t>(std::int64_t{y0} - 1 - tile.y, 0, tile.source_height);
    const std::int64_t end = std::clamp<std::int64_t>(std::int64_t{y1} + 1 - tile.y, 0, tile.source_height);
    // Nothing to lend counts as success, and the element is not even locked.
    if (first >= end) return true;
    HeldElements element(store);
    int kind = -1;
    const void* payload = element.LockAndGet(static_cast<DWORD>(tile.element), kind);
    const TilePixels pixels = SourcePixels(tile, kind, payload);
    if (!pixels.pixels) return false;
    // Bottom-up rows are stored last row first; each row is copied for the
    // tile's width only, as a tile may start inside its element's rows.
    const bool top_down = (tile.format & kFormatTopDown) != 0;
    // In the example above, a top-down tile is copied from stored row 19 and a bottom-up one from
    // 50 - 36 = 14. The block keeps its stored order, so the tile's own format still describes it.
    const std::int64_t first_stored = top_down ? first : tile.source_height - end;
    const std::size_t line = static_cast<std::size_t>(pixels.bytes_per_line);
    const std::size_t stride = static_cast<std::size_t>(Stride24Of(tile.source_width));
    const std::size_t rows = static_cast<std::size_t>(end - first);
    try {
      // The place is that of the topmost lent row, for either storage order: 119 in the example.
      lent.push_back({tile.x, tile.y + static_cast<std::int32_t>(first),
                      Description(tile.source_width, static_cast<std::int32_t>(rows), tile.format,
                                  static_cast<std::int32_t>(stride)),
                      std::vector<BYTE>(rows * stride)});
    } catch (const std::bad_alloc&) {
      throw ReplayException::BadAlloc();
    }
    BYTE* copied = lent.back().pixels.data();
    for (std::size_t row = 0; row < rows; ++row)
      std::memcpy(copied + row * stride, pixels.pixels + (static_cast<std::size_t>(first_stored) + row) * line,
                  static_cast<std::size_t>(tile.source_width) * 3);
    return true;
  }
};

std::unique_ptr<PexImage> MakeCorrectedCopy(PhotoElementStore& store, PexTileSet& tiles, std::size_t tile_index,
                                            int kind, const void* payload) {
  return CopyMaker::Make(store, tiles, tile_index, kind, payload);
}

}  // namespace replaycore::photo
