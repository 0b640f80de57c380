/*
 * Builds the lines of an image region from separately supplied tiles, which it points to without
 * copying their pixels. Tiles sit in a pooled list with the held nodes before the free ones;
 * next_free marks the border, and adding, releasing and region setup all rely on that order.
 * BeginRegion collects the tiles that touch the region, then FirstLine and NextLine assemble one
 * line at a time into a ring of line buffers. Rectangles are inclusive at both ends. A tile added
 * after BeginRegion takes part only from the next BeginRegion on.
 */
#include "tile_source.h"

#include <algorithm>

#include "channel_order.h"
#include "group_context.h"
#include "pixel_layouts.h"

namespace replaycore::photo {
namespace {

constexpr std::int32_t kNodesPerBlock = 256;
constexpr std::int32_t kLineSlack = 30;  // pixels after a line: padding written by consumers

struct TileNode {
  std::int32_t state;  // 1 holds a tile
  // started and finished let AssembleLine drop a tile once the lines have passed below it;
  // BeginRegion clears them.
  std::int32_t outside, started, finished;
  std::int32_t x, y, width, height;  // clipped to the image
  std::int32_t bytes_per_line;
  // Set by BeginRegion, so they mean nothing for a tile outside the current region.
  std::int32_t first_column, columns;  // inside the current region
  const std::uint8_t* pixels;          // first visible pixel
  TileNode* region_next;
  TileNode* pool_next;
};

// The node blocks of the pool, 256 to a list.
struct BlockList {
  HGLOBAL self;
  BlockList* next;
  std::int32_t count;
  HGLOBAL handles[kNodesPerBlock];
};

struct RingLine {
  LockedBlock bytes;
  LockedBlock ints;
  RingLine* next;
};

struct TileSource {
  // Must stay the first member: the stage functions cast between PexStage* and TileSource*.
  PexStage head;
  std::int32_t width, height, bytes_per_pixel;
  bool bottom_up;
  ChannelOffsets layout;  // of a source pixel, `bytes_per_pixel` wide
  ShuffleWay way;
  std::int32_t x0, y0, x1, y1, line;
  TileNode* pool;       // held nodes first, in the order they were added
  TileNode* next_free;  // first free node, or none
  TileNode* pool_tail;
  TileNode* region_tiles;
  BlockList* blocks;
  LockedBlock ring_block;
  RingLine* current;
  std::int32_t held, nodes;
};

// Appends 256 free nodes at the pool's tail, so the held nodes stay in front. The handle of each
// node block is noted in a BlockList for FreePool; a list left empty by a failed second allocation
// stays linked and is freed there too.
bool GrowPool(TileSource& source) {
  BlockList* list = source.blocks;
  while (list && list->next) list = list->next;
  if (!list || list->count == kNodesPerBlock) {
    LockedBlock block;
    if (!ObtainLocked(sizeof(BlockList), true, block)) return false;
    auto* fresh = static_cast<BlockList*>(block.data);
    fresh->self = block.handle;
    if (list) list->next = fresh;
    else source.blocks = fresh;
    list = fresh;
  }
  LockedBlock block;
  if (!ObtainLocked(sizeof(TileNode) * kNodesPerBlock, true, block)) return false;
  list->handles[list->count++] = block.handle;
  auto* nodes = static_cast<TileNode*>(block.data);
  for (std::int32_t i = 0; i + 1 < kNodesPerBlock; ++i) nodes[i].pool_next = &nodes[i + 1];
  if (source.pool_tail) source.pool_tail->pool_next = nodes;
  else source.pool = nodes;
  source.pool_tail = &nodes[kNodesPerBlock - 1];
  // With free nodes left, the border stays where it is; only a full pool needs the new block as
  // its first free node.
  if (!source.next_free) source.next_free = nodes;
  source.nodes += kNodesPerBlock;
  return true;
}

void FreePool(TileSource& source) {
  BlockList* list = source.blocks;
  while (list) {
    BlockList* next = list->next;
    for (std::int32_t i = 0; i < list->count; ++i) ReleaseLocked(list->handles[i]);
    // The handle is stored inside the very block it releases, so it is copied out first.
    HGLOBAL self = list->self;
    ReleaseLocked(self);
    list = next;
  }
  source.blocks = nullptr;
}

void FreeRing(TileSource& source) {
  auto* lines = static_cast<RingLine*>(source.ring_block.data);
  if (lines) {
    for (std::int32_t i = 0; i < source.head.lines_kept; ++i) {
      ReleaseLocked(lines[i].bytes);
      ReleaseLocked(lines[i].ints);
    }
  }
  ReleaseLocked(source.ring_block);
}

// The record goes last because the pool and ring pointers are read from it. SetupTileSource also
// calls this for a half-built source.
int Destroy(PexStage* stage) {
  auto& source = *reinterpret_cast<TileSource*>(stage);
  FreePool(source);
  FreeRing(source);
  return FreeStageRecord(stage);
}

int MapNothing(PexStage*, std::int32_t*, std::int32_t*, std::int32_t*, std::int32_t*) { return 0; }

int BeginRegion(PexStage* stage, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  auto& source = *reinterpret_cast<TileSource*>(stage);
  source.x0 = x0;
  source.y0 = y0;
  source.x1 = x1;
  source.y1 = y1;
  source.line = y0;
  source.region_tiles = nullptr;
  TileNode** tail = &source.region_tiles;
  // Stops at the first free node; with a full pool next_free is null and the walk runs to the end.
  for (TileNode* node = source.pool; node && node != source.next_free; node = node->pool_next) {
    node->outside = node->started = node->finished = 0;
    node->region_next = nullptr;
    if (x1 < node->x || node->x + node->width - 1 < x0 || node->y + node->height - 1 < y0 || y1 < node->y) {
      node->outside = 1;
      continue;
    }
    // A tile over columns 10 to 29 in a region of 15 to 24 gets first_column 5 and columns 24 - 15
    // + 1 = 10.
    node->first_column = node->x < x0 ? x0 - node->x : 0;
    if (node->x + node->width - 1 > x1) node->columns = x1 - std::max(node->x, x0) + 1;
    else if (node->x < x0) node->columns = node->x + node->width - x0;
    else node->columns = node->width;
    *tail = node;
    tail = &node->region_next;
  }
  return 0;
}

// Fills the line from left to right column x0 to x1, as R, G, B. Tiles are copied in the order
// they were added, so a later one wins where two overlap.
void AssembleLine(TileSource& source, RingLine& line) {
  auto* bytes = static_cast<std::uint8_t*>(line.bytes.data);
  const std::int32_t y = source.line;
  // Uncovered pixels are white; a tile over the whole line leaves none.
  bool covered = false;
  for (const TileNode* node = source.region_tiles; node && !covered; node = node->region_next)
    covered = !node->finished && y >= node->y && y <= node->y + node->height - 1 && node->x <= source.x0 &&
              node->x + node->width - 1 >= source.x1;
  if (!covered) {
    std::uint8_t* first = bytes + 3 * source.x0;
    // The + 3 covers the inclusive right edge and two pixels of padding.
    std::fill(first, first + 3 * (source.x1 - source.x0 + 3), std::uint8_t{255});
  }
  for (TileNode* node = source.region_tiles; node; node = node->region_next) {
    if (node->finished) continue;
    if (y < node->y || y > node->y + node->height - 1) {
      // Lines only move down within a region, so a tile that was started and no longer matches
      // cannot come back.
      if (node->started) node->finished = 1;
      continue;
    }
    node->started = 1;
    std::int64_t row = source.bottom_up ? node->y + node->height - 1 - y : y - node->y;
    const std::uint8_t* from = node->pixels + row * node->bytes_per_line +
                               static_cast<std::int64_t>(node->first_column) * source.bytes_per_pixel;
    GatherChannels(source.way, from, source.layout, node->columns, bytes + 3 * std::max(node->x, source.x0));
  }
  std::uint8_t* last = bytes + 3 * source.x1;
  // Repeats the last pixel twice, so a consumer can read two pixels past the right edge.
  for (int k = 3; k < 9; ++k) last[k] = last[k - 3];
}

// Writes Y, R - Y and B - Y for each pixel, the two padding pixels included. With weights of 38,
// 76 and 14, the pixel (200, 100, 50) gives 15900 >> 7 = 124, then 76 and -74.
void ConvertLine(const TileSource& source, RingLine& line) {
  const LuminanceTables& weights = source.head.group->luminance;
  const auto* bytes = static_cast<const std::uint8_t*>(line.bytes.data) + 3 * source.x0;
  auto* ints = static_cast<std::int32_t*>(line.ints.data) + 3 * source.x0;
  const std::int32_t count = source.x1 - source.x0 + 3;
  for (std::int32_t i = 0; i < count; ++i, bytes += 3, ints += 3) {
    auto y = static_cast<std::int32_t>((weights.red[bytes[0]] + weights.green[bytes[1]] + weights.blue[bytes[2]]) >> 7);
    ints[0] = y;
    ints[1] = bytes[0] - y;
    ints[2] = bytes[2] - y;
  }
}

// A fresh line moves on to the next ring slot, so earlier lines stay readable until the ring comes
// round: with three slots, the fourth line overwrites the first. Without fresh, the current line
// is handed out again. Both pointers start at column x0.
int Deliver(TileSource& source, bool fresh, std::uint8_t** bytes, std::int32_t** ints) {
  if (fresh) {
    source.current = source.current->next;
    AssembleLine(source, *source.current);
  }
  RingLine& line = *source.current;
  if (bytes) *bytes = static_cast<std::uint8_t*>(line.bytes.data) + 3 * source.x0;
  if (ints) {
    ConvertLine(source, line);
    *ints = static_cast<std::int32_t*>(line.ints.data) + 3 * source.x0;
  }
  return 0;
}

int FirstLine(PexStage* stage, std::uint8_t** bytes, std::int32_t** ints) {
  auto& source = *reinterpret_cast<TileSource*>(stage);
  source.line = source.y0;
  return Deliver(source, true, bytes, ints);
}

int NextLine(PexStage* stage, std::uint8_t** bytes, std::int32_t** ints) {
  auto& source = *reinterpret_cast<TileSource*>(stage);
  // Past the bottom of the region, the last line is repeated instead of reading further.
  bool fresh = source.line < source.y1;
  if (fresh) ++source.line;
  return Deliver(source, fresh, bytes, ints);
}

}  // namespace

int SetupTileSource(PexGroupContext& group, PexStage** stage, StageOps* slots, std::int32_t lines_kept) {
  *stage = nullptr;
  auto* source = NewStage<TileSource>(group, StageKind::kTileSource, 0, lines_kept);
  if (!source) return kPexOutOfMemory;
  const PexImageInfo& image = group.source.info;
  source->width = image.width;
  source->height = image.height;
  source->bytes_per_pixel = group.source.bytes_per_pixel;
  source->bottom_up = IsBottomUp(image);
  source->layout = OffsetsOfLayout(LayoutOf(image));
  source->layout.bytes_per_pixel = source->bytes_per_pixel;
  source->way = FastestShuffleWay();
  // No stage lies above this one, so there is nothing further to destroy.
  source->head.up.destroy = nullptr;

  bool built = GrowPool(*source) && ObtainLocked(sizeof(RingLine) * lines_kept, true, source->ring_block);
  if (built) {
    auto* lines = static_cast<RingLine*>(source->ring_block.data);
    std::size_t pixels = static_cast<std::size_t>(image.width) + kLineSlack;
    for (std::int32_t i = 0; i < lines_kept && built; ++i) {
      // The last slot links back to the first, which closes the ring.
      lines[i].next = &lines[(i + 1) % lines_kept];
      built = ObtainLocked(3 * pixels, true, lines[i].bytes) &&
              ObtainLocked(3 * pixels * sizeof(std::int32_t), true, lines[i].ints);
    }
    // Deliver steps forward before it assembles, so starting on the last slot puts the first line
    // in slot 0.
    source->current = &lines[lines_kept - 1];
  }
  if (!built) {
    Destroy(&source->head);
    return kPexOutOfMemory;
  }
  *slots = StageOps{BeginRegion, FirstLine, NextLine, Destroy, MapNothing, MapNothing};
  *stage = &source->head;
  return kPexOk;
}

int AddTile(PexStage* stage, std::int32_t x, std::int32_t y, const PexImageInfo& tile, const void* pixels) {
  auto& source = *reinterpret_cast<TileSource*>(stage);
  if (!source.next_free && !GrowPool(source)) return kPexOutOfMemory;
  // Computed in 64 bits so that a large position plus size cannot overflow.
  const std::int64_t right = static_cast<std::int64_t>(x) + tile.width - 1;
  const std::int64_t bottom = static_cast<std::int64_t>(y) + tile.height - 1;
  if (x > source.width - 1 || right < 0 || bottom < 0 || y > source.height - 1) return kPexOk;

  // Taking the first free node and moving the border one on keeps held nodes in the order they
  // were added.
  TileNode* node = source.next_free;
  source.next_free = node->pool_next;
  node->state = 1;
  node->x = std::max(x, 0);
  node->y = std::max(y, 0);
  node->width = static_cast<std::int32_t>(std::min<std::int64_t>(source.width - 1, right) - node->x + 1);
  node->height = static_cast<std::int32_t>(std::min<std::int64_t>(source.height - 1, bottom) - node->y + 1);
  node->bytes_per_line = tile.bytes_per_line;
  // Rows cut off in memory are those at the start of the pixel data: the lowest ones when
  // bottom-up, the top ones otherwise. A bottom-up tile 10 rows high at y 95 in an image 100 high
  // has bottom 104, so 5 rows are skipped.
  std::int64_t skipped_rows = source.bottom_up ? std::max<std::int64_t>(bottom + 1 - source.height, 0)
                                               : std::max<std::int64_t>(-static_cast<std::int64_t>(y), 0);
  std::int64_t skipped_columns = std::max<std::int64_t>(-static_cast<std::int64_t>(x), 0);
  node->pixels = static_cast<const std::uint8_t*>(pixels) + skipped_rows * tile.bytes_per_line +
                 skipped_columns * source.bytes_per_pixel;
  ++source.held;
  return kPexOk;
}

// Moves each released node to the pool's tail, behind the held ones. A tile only partly inside the
// rectangle is kept, and the order of the remaining tiles does not change.
int ReleaseTiles(PexStage* stage, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  auto& source = *reinterpret_cast<TileSource*>(stage);
  TileNode* previous = nullptr;
  TileNode* node = source.pool;
  while (node && node != source.next_free) {
    TileNode* next = node->pool_next;
    bool inside = node->x >= x0 && node->y >= y0 && node->x + node->width - 1 <= x1 &&
                  node->y + node->height - 1 <= y1;
    // The tail is reached only when the pool is full and nothing was released earlier in this
    // pass; moving it behind itself would break the list.
    if (!inside || node == source.pool_tail) {
      if (inside) {  // already last: it only changes state
        *node = TileNode{};
        if (!source.next_free) source.next_free = node;
        --source.held;
        break;
      }
      previous = node;
      node = next;
      continue;
    }
    if (previous) previous->pool_next = next;
    else source.pool = next;
    *node = TileNode{};
    source.pool_tail->pool_next = node;
    source.pool_tail = node;
    // In a full pool the first node released becomes the border, which also ends the loop before
    // it revisits moved nodes.
    if (!source.next_free) source.next_free = node;
    --source.held;
    node = next;
  }
  return kPexOk;
}

std::int32_t HeldTileCount(const PexStage* stage) { return reinterpret_cast<const TileSource*>(stage)->held; }
// Grows by 256 at a time and never shrinks when tiles are released.
std::int32_t TileNodeCount(const PexStage* stage) { return reinterpret_cast<const TileSource*>(stage)->nodes; }

}  // namespace replaycore::photo
