/*
 * Keeps the photographs of one page grouped, analysed and ready to correct from one sheet to the
 * next. A set-up walks the element store for bitmap elements, offers them to the tile set, groups
 * the tiles into photographs, creates the engine and has it analyse each group's pixels. Fetches
 * then pass through Substitute, which swaps in a corrected copy where it can and otherwise returns
 * the recorded payload. Each step needs the one before: groups need tiles, contexts need the
 * engine, and analysis needs contexts. A photograph that cannot be corrected is dropped alone,
 * while an engine error undoes the whole set-up and is thrown.
 */
#include "photo_layer.h"

#include <cstring>

#include "bindings/lazy_module.h"
#include "copy_geometry.h"
#include "corrected_copy.h"
#include "pex_codes.h"
#include "pex_engine.h"
#include "platform/modules.h"
#include "status/replay_exception.h"
#include "status/system_dir.h"

namespace replaycore::photo {
namespace {

constexpr WORD kClassSetDibBits = 3;
constexpr WORD kClassStretch = 4;
constexpr int kReadHeadersOnly = 1;
constexpr int kReadWhole = 0;
constexpr DWORD kPathBuffer = 260;
constexpr std::int32_t kLayoutBgr = 2;
// AnalyseTile returns this through the same int as the engine's codes, so it must differ from all
// of them.
constexpr int kPixelsMissing = -1000;

// The two sides flag opposite directions: tiles mark top-down rows, the engine marks bottom-up
// ones, so the bit is inverted. A tile with kFormatTopDown gives plain 2; one without it gets
// kBottomUp added.
std::int32_t FormatWord(std::int32_t tile_format) {
  return kLayoutBgr | ((tile_format & kFormatTopDown) ? 0 : kBottomUp);
}

// Unlocks an element however its offer ends.
class ElementLock {
 public:
  ElementLock(PhotoElementStore& store, DWORD index) : store_(store), index_(index) { store_.Lock(index_); }
  // Runs on continue, return and exception alike, which keeps each Lock paired with one Unlock.
  ~ElementLock() { store_.Unlock(index_); }
  ElementLock(const ElementLock&) = delete;
  ElementLock& operator=(const ElementLock&) = delete;

 private:
  PhotoElementStore& store_;
  DWORD index_;
};

// Size 52, the option's six DWORDs from the version on, the rest zero.
PexParams ParamsFromOption(const std::int32_t option[6]) {
  // The zero fill also serves SetupSheet, which compares whole records byte by byte: leftover
  // bytes would make equal options look changed.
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

// Only a reference is kept, so the store must outlive the layer.
PhotoLayer::PhotoLayer(PhotoElementStore& store) : store_(store) {}

PhotoLayer::~PhotoLayer() { Release(); }

const void* PhotoLayer::Substitute(DWORD index, int kind, const void* payload) {
  if (!active() || (kind != kKindDibToDevice && kind != kKindStretchDib) || tiles_.tiles().empty()) return payload;
  const int found = tiles_.FindTile(static_cast<std::int32_t>(index));
  if (found < 0) return payload;
  const PexTile& tile = tiles_.tiles()[static_cast<std::size_t>(found)];
  // A negative group means the tile has no photograph to correct. The kind must be the one the
  // tile was collected with, because the payload is read, and the copy made, by that kind.
  if (tile.group < 0 || tile.kind != kind) return payload;
  // Copies and tiles share their positions, so the index found for the tile also selects its slot.
  std::unique_ptr<PexImage>& copy = copies_[static_cast<std::size_t>(found)];
  if (!copy) {
    copy = MakeCorrectedCopy(store_, tiles_, static_cast<std::size_t>(found), kind, payload);
    if (!copy) {
      // Pixels the correction needs are gone: the photograph prints as recorded.
      tiles_.DropGroup(static_cast<std::size_t>(tile.group));
      return payload;
    }
  }
  return copy->Payload();
}

// Only the copy goes; tile and group stay, so a later Substitute for the same element makes it
// again.
void PhotoLayer::DropCopy(DWORD index) {
  if (!active() || tiles_.tiles().empty()) return;
  const int found = tiles_.FindTile(static_cast<std::int32_t>(index));
  if (found >= 0) copies_[static_cast<std::size_t>(found)].reset();
}

PhotoLayer::Setup PhotoLayer::SetupSheet(PhotoOptions& options, int preview) {
  if (options.PexEnable() == 0) {
    // Forgetting the parameters here makes a later sheet with enhancement on rebuild, even with
    // the options used before.
    Release();
    store_.SetConvertTo24(false);
    return Setup::kOff;
  }
  std::int32_t option[6] = {};
  options.PexParams24(option);
  const PexParams params = ParamsFromOption(option);
  // Any nonzero preview becomes 1, so a change from 1 to 5 does not cause a rebuild.
  const int preview_flag = preview ? 1 : 0;
  // After Release the stored record is all zero, size included, while a fresh one has size 52. The
  // two cannot match, so a released layer is always rebuilt.
  if (std::memcmp(&params, &params_, sizeof(PexParams)) == 0 && preview_flag == preview_) return Setup::kUnchanged;

  Release();
  try {
    store_.SetConvertTo24(true);
    // Headers are enough to collect and group tiles; AnalyseGroups switches to whole reads when it
    // needs the pixels.
    store_.SetReadMode(kReadHeadersOnly);
    CollectTiles();
    // Stored before the engine steps, since LoadEngine passes params_ and SetUpGroups passes
    // preview_. It also precedes the no-photos return, so the next sheet with the same options
    // answers kUnchanged.
    params_ = params;
    preview_ = preview_flag;
    if (tiles_.tiles().empty()) return Setup::kNoPhotos;
    tiles_.BuildGroups(params_);
    tiles_.PlaceTiles();
    copies_.resize(tiles_.tiles().size());
    LoadEngine(options);
    SetUpGroups(options);
    AnalyseGroups();
  } catch (...) {
    Release();
    throw;
  }
  return Setup::kPhotos;
}

void PhotoLayer::CollectTiles() {
  const DWORD count = store_.Count();
  for (DWORD index = 0; index < count; ++index) {
    // The record class is the low byte alone: a word of 0x0103 still counts as class 3. Testing it
    // first avoids locking elements of other classes.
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

void PhotoLayer::LoadEngine(PhotoOptions& options) {
  const char* name = options.DataLibraryName();
  if (!name) throw ReplayException::FlnError();
  char path[kPathBuffer];
  const DWORD folder = GetSystemDirWithSlash(path, kPathBuffer);
  // The catalogue string must name a file of the system folder; anything
  // else counts as a missing library and nothing is loaded.
  if (folder == 0 || !IsPlainModuleName(name, folder)) throw ReplayException::InvalidHandle();
  // Neither call checks bounds, so folder, name, the 4 characters of the extension and the
  // terminator must fit in 260 bytes. A 20-character folder leaves room for a name of 235.
  std::strcpy(path + folder, name);
  std::strcat(path, ".DLL");
  // Loaded as a data file, the library is mapped without running its entry point.
  library_ = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!library_) throw ReplayException::InvalidHandle();
  if (PexCreate(1, 1, &params_, &engine_, library_) != 0) {
    // With the pointer null, active() stays false and Release does not destroy an engine that was
    // never created. The library is freed by the Release in SetupSheet's handler.
    engine_ = nullptr;
    throw ReplayException::PexError();
  }
}

void PhotoLayer::SetUpGroups(PhotoOptions& options) {
  std::int32_t geometry[8] = {};
  options.Geometry32(geometry);
  for (std::size_t g = 0; g < tiles_.groups().size(); ++g) {
    PexGroup& group = tiles_.groups()[g];
    if (PexCreateGroup(engine_, &group.params, &group.context) != 0) {
      group.context = nullptr;
      throw ReplayException::PexError();
    }
    PexImageInfo source{};
    source.width = group.joined ? group.joined_width : group.largest_width;
    source.height = group.joined ? group.joined_height : group.largest_height;
    source.bits_per_pixel = 24;
    source.format = FormatWord(group.format);
    PexImageInfo destination = source;
    // A joined photograph goes from its joined pixel size to the size of its rectangle on the
    // page; separate tiles keep source and destination equal.
    if (group.joined) {
      destination.width = group.right - group.left;
      destination.height = group.bottom - group.top;
    }
    // Dots per inch in 16.16 fixed point: 600 becomes 39321600. The shift is done unsigned to
    // avoid signed overflow.
    std::int32_t resolution = static_cast<std::int32_t>(static_cast<std::uint32_t>(geometry[0]) << 16);
    std::int32_t left = 0, top = 0, right = 0, bottom = 0, scale = 0;
    const int code = PexSetupGroup(group.context, group.joined ? 1 : 0, &source, &destination, &resolution, 1, &left,
                                   &top, &right, &bottom, &scale, group.joined, preview_);
    // A photograph whose enlarged image the engine cannot describe (drawn at
    // more than 32767 dots per inch of its own) prints as recorded.
    if (code == kPexOutOfRange) {
      tiles_.DropGroup(g);
      continue;
    }
    if (code != 0) throw ReplayException::PexError();
    group.output_width = destination.width;
    group.output_height = destination.height;
  }
}

void PhotoLayer::AnalyseGroups() {
  const auto& tiles = tiles_.tiles();
  for (std::size_t g = 0; g < tiles_.groups().size(); ++g) {
    PexGroup& group = tiles_.groups()[g];
    store_.SetReadMode(kReadWhole);
    // Counts down the group's tiles so that the final one is passed with the last flag: with three
    // tiles, left reaches 0 on the third. The count must therefore match the tiles that carry this
    // group's index.
    std::int32_t left = group.count;
    for (std::size_t t = 0; t < tiles.size() && left > 0; ++t) {
      if (tiles[t].group != static_cast<std::int32_t>(g)) continue;
      --left;
      const int code = AnalyseTile(group, tiles[t], left == 0);
      if (code == kPexOk) continue;
      // Declined, or pixels that are not there: the photograph prints as
      // recorded.
      if (code == kPexDeclined || code == kPixelsMissing) {
        tiles_.DropGroup(g);
        break;
      }
      throw ReplayException::PexError();
    }
  }
}

int PhotoLayer::AnalyseTile(PexGroup& group, const PexTile& tile, bool last) {
  const DWORD index = static_cast<DWORD>(tile.element);
  ElementLock lock(store_, index);
  int kind = -1;
  const void* payload = store_.Get(index, kind);
  // An element that no longer yields a bitmap payload fails the whole set-up, whereas missing
  // pixels below cost only the photograph.
  if (!payload || (kind != kKindDibToDevice && kind != kKindStretchDib)) throw ReplayException::OutOfRange();
  const TilePixels pixels = kind == kKindDibToDevice
                                ? LocateTilePixels(tile, *static_cast<const DibToDevicePayload*>(payload))
                                : LocateTilePixels(tile, *static_cast<const StretchDibPayload*>(payload));
  const BITMAPINFO* info = kind == kKindDibToDevice ? static_cast<const DibToDevicePayload*>(payload)->info
                                                    : static_cast<const StretchDibPayload*>(payload)->info;
  // The engine reads 24-bit rows: an element the store did not convert is
  // as good as one without pixels.
  if (!pixels.pixels || info->bmiHeader.biBitCount != 24) return kPixelsMissing;
  PexImageInfo description{};
  description.width = tile.source_width;
  description.height = tile.source_height;
  description.bits_per_pixel = 24;
  description.format = FormatWord(tile.format);
  description.bytes_per_line = pixels.bytes_per_line;
  // Tiles of a joined photograph are placed within the joined image; otherwise each tile is
  // described from its own origin.
  const int x = group.joined ? tile.x : 0;
  const int y = group.joined ? tile.y : 0;
  return PexAnalyzeTile(group.context, x, y, &description, pixels.pixels, last ? 1 : 0);
}

// Order matters: group contexts go before the engine they were created from, the engine before the
// library handle it was given, and the tile set last because it holds the contexts. Pointers are
// nulled on the way, so repeated calls do no harm.
void PhotoLayer::Release() {
  copies_.clear();
  for (PexGroup& group : tiles_.groups()) {
    if (group.context) PexDestroyGroup(group.context);
    group.context = nullptr;
  }
  if (engine_) PexDestroy(engine_);
  engine_ = nullptr;
  if (library_) FreeLibrary(library_);
  library_ = nullptr;
  tiles_.Clear();
  params_ = PexParams{};
  preview_ = 0;
}

}  // namespace replaycore::photo
