// The photo state of a page journal between sheets: whether enhancement is
// on, the parameters and preview flag it was set up with, and the tiles and
// groups of the page's photographs. A sheet set-up with the parameters and
// preview flag of the last one keeps everything; any other rebuilds it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pex_records.h"
#include "platform/win_types.h"
#include "tile_set.h"

namespace replaycore::photo {

struct PexEngine;
class PexImage;

// What the layer needs of the page's element store.
class PhotoElementStore {
 public:
  virtual ~PhotoElementStore() = default;
  virtual DWORD Count() = 0;
  virtual WORD Kind(DWORD index) = 0;
  virtual void SetReadMode(int mode) = 0;
  virtual LONG Lock(DWORD index) = 0;
  virtual void Unlock(DWORD index) = 0;
  virtual const void* Get(DWORD index, int& kind) = 0;
  // 16- and 32-bit bitmap elements built from now on get 24-bit pixels.
  virtual void SetConvertTo24(bool on) = 0;
};

// What the set-up reads of its surroundings: replay options (failures
// throw DocPropError) and the catalogue's name of the photo data library
// (a missing string throws FlnError).
class PhotoOptions {
 public:
  virtual ~PhotoOptions() = default;
  virtual DWORD PexEnable() = 0;               // option 12
  virtual void PexParams24(void* buffer) = 0;  // option 13, six DWORDs
  virtual void Geometry32(void* buffer) = 0;   // option 2; DWORD 0 is the resolution in dpi
  virtual const char* DataLibraryName() = 0;   // catalogue string 17
};

class PhotoLayer {
 public:
  explicit PhotoLayer(PhotoElementStore& store);
  ~PhotoLayer();
  PhotoLayer(const PhotoLayer&) = delete;
  PhotoLayer& operator=(const PhotoLayer&) = delete;

  enum class Setup {
    kOff,        // enhancement off: the store serves its own elements
    kUnchanged,  // same parameters and preview flag: the last set-up stands
    kNoPhotos,   // rebuilt, and the page holds no photograph
    kPhotos,     // rebuilt: photographs grouped, set up and analysed
  };
  // Reads the options, keeps or rebuilds the tiles and groups. A rebuild
  // that fails part-way releases everything, so the next set-up with the
  // same options fails the same way instead of keeping a half-built state.
  Setup SetupSheet(PhotoOptions& options, int preview);

  // Destroys the engine, its group contexts and the data library, and
  // forgets the tiles, groups and parameters; the next set-up rebuilds.
  void Release();

  // The payload the band renderer draws for element `index`: a corrected
  // copy for an element of a corrected photograph, made at the first fetch
  // and kept until the element's unlock; else the store's own `payload`.
  const void* Substitute(DWORD index, int kind, const void* payload);
  // Drops the element's corrected copy, if any.
  void DropCopy(DWORD index);

  // Whether an engine holds the photographs of the page.
  bool active() const { return engine_ != nullptr; }
  PexEngine* engine() const { return engine_; }

  const PexParams& params() const { return params_; }
  int preview() const { return preview_; }
  PexTileSet& tiles() { return tiles_; }
  const PexTileSet& tiles() const { return tiles_; }

 private:
  void CollectTiles();
  void LoadEngine(PhotoOptions& options);
  void SetUpGroups(PhotoOptions& options);
  void AnalyseGroups();
  // The engine's answer, or a negative code when the element does not hold
  // the tile's 24-bit pixels.
  int AnalyseTile(PexGroup& group, const PexTile& tile, bool last);

  PhotoElementStore& store_;
  HMODULE library_ = nullptr;
  PexEngine* engine_ = nullptr;
  PexParams params_{};
  int preview_ = 0;
  PexTileSet tiles_;
  std::vector<std::unique_ptr<PexImage>> copies_;  // one slot per tile
};

}  // namespace replaycore::photo
