// The photo state of a page journal between sheets: whether enhancement is
// on, the parameters and preview flag it was set up with, and the tiles and
// groups of the page's photographs. A sheet set-up with the parameters and
// preview flag of the last one keeps everything; any other rebuilds it.
#pragma once

#include <cstdint>

#include "pex_records.h"
#include "platform/win_types.h"
#include "tile_set.h"

namespace replaycore::photo {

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

// The replay options the set-up reads; failures throw DocPropError.
class PhotoOptions {
 public:
  virtual ~PhotoOptions() = default;
  virtual DWORD PexEnable() = 0;                 // option 12
  virtual void PexParams24(void* buffer) = 0;    // option 13, six DWORDs
};

class PhotoLayer {
 public:
  explicit PhotoLayer(PhotoElementStore& store) : store_(store) {}
  ~PhotoLayer() { Release(); }
  PhotoLayer(const PhotoLayer&) = delete;
  PhotoLayer& operator=(const PhotoLayer&) = delete;

  enum class Setup {
    kOff,        // enhancement off: the store serves its own elements
    kUnchanged,  // same parameters and preview flag: the last set-up stands
    kNoPhotos,   // rebuilt, and the page holds no photograph
    kPhotos,     // rebuilt with tiles grouped and placed: the engine is needed
  };
  // Reads the options, keeps or rebuilds the tiles and groups. A rebuild
  // that fails part-way releases everything, so the next set-up with the
  // same options fails the same way instead of keeping a half-built state.
  Setup SetupSheet(PhotoOptions& options, int preview);

  // Forgets the tiles, groups and parameters; the next set-up rebuilds.
  void Release();

  const PexParams& params() const { return params_; }
  int preview() const { return preview_; }
  PexTileSet& tiles() { return tiles_; }
  const PexTileSet& tiles() const { return tiles_; }

 private:
  void CollectTiles();

  PhotoElementStore& store_;
  PexParams params_{};
  int preview_ = 0;
  PexTileSet tiles_;
};

}  // namespace replaycore::photo
