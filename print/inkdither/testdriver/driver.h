// The caller's side of the protocol: answers the library's resource requests
// from its own resource maps (each resource in a buffer of its exact size,
// poisoned as soon as the call that received it returns), and drives lines
// whole or in segments.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/inkdither/inkdither.h"
#include "common/inkdither/resource_builders.h"
#include "halftone/halftone_context.h"

namespace inkdither::testdriver {

using ResourceMap = std::map<int, ByteVec>;

// The caller's keyed list with the blocks it points at.
class KeyedList {
 public:
  void add(std::int32_t key, ByteVec payload);
  const CmKeyedList* get();

 private:
  std::vector<std::pair<std::int32_t, std::shared_ptr<ByteVec>>> entries_;
  std::vector<std::uint64_t> storage_;
};

struct Configuration {
  std::string name;
  CmParams cm{};
  HalftoneParams ht{};
  ResourceMap colour;
  ResourceMap halftone;
  std::shared_ptr<KeyedList> keyed;
  int source_pixels_per_line() const;
  int source_bytes_per_pixel() const { return BytesPerSourcePixel(ht.pixel_layout); }
  int planes() const { return ht.ink_set == 0 ? 1 : 6; }
  int plane_stride() const { return (ht.line_width * (ht.bits_per_pixel == 2 ? 2 : 1) + 7) / 8; }
  void set_keyed(std::shared_ptr<KeyedList> list);
};

// Resource ids the standard configurations use.
constexpr int kStandardRow = 1201;
constexpr int kStandardSet = 500;
constexpr int kStandardGrid = 600;
constexpr int kStandardMatrix = 601;  // 601..604: one per resolution entry
constexpr int kStandardSplit = 700;

struct StandardOptions {
  int width = 1024;
  bool pair_mode = false;        // halftone variant 1 with pair merging (modes 1, 2, 3)
  int matrix_side = 128;
  int extra_kind = 1;            // 2-bit set-ups: 1 computed dot sizes, 2 a dot-split resource
  std::uint16_t model_code = 2;
  int lut_nodes = 0;             // nodes per axis of the lookup table, spread evenly; 0: the default nodes
};

// A complete set-up whose protocol reaches the given kernel.
Configuration StandardConfiguration(KernelId kernel, const StandardOptions& options = {});

class Session {
 public:
  explicit Session(Configuration config);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  DWORD SetUpColour();
  // Runs the halftone protocol; with delete_colour_early the colour context is
  // deleted right after HalftoneNew.
  DWORD SetUpHalftone(bool delete_colour_early = false);
  DWORD SetUp() {
    DWORD code = SetUpColour();
    return code != CM_OK ? code : SetUpHalftone();
  }

  // Halftones one line of source pixels into planes (plane k at k x stride),
  // whole (segment 0) or in segments of the given length.
  DWORD Line(const std::uint8_t* source, std::uint32_t y, std::uint8_t* planes, std::uint32_t segment = 0);

  const Configuration& config() const { return config_; }
  HGLOBAL colour() const { return colour_; }
  HGLOBAL halftone() const { return halftone_; }
  const std::vector<int>& colour_ids() const { return colour_ids_; }
  const std::vector<int>& halftone_ids() const { return halftone_ids_; }
  DWORD DeleteColour();
  DWORD DeleteHalftone();

 private:
  Configuration config_;
  HGLOBAL colour_ = nullptr;
  HGLOBAL halftone_ = nullptr;
  std::vector<int> colour_ids_, halftone_ids_;
};

// Calls fn with a copy of bytes in a buffer of its exact size, then poisons it.
DWORD HandOver(const ByteVec* bytes, const std::function<DWORD(const unsigned char*)>& fn);

// Synthetic pages, generated line by line.
enum class Page { kWhite, kPaleTint, kMidGrey, kRamps, kPhoto, kText };
const char* PageName(Page page);
// Fills one line of count source pixels of bytes_per_pixel bytes (1 grey, 3 or more colour).
void PageLine(Page page, std::uint32_t y, int count, int bytes_per_pixel, std::uint8_t* out);

// FNV-1a over bytes, for plane checksums.
std::uint64_t Fnv1a(const std::uint8_t* data, std::size_t size, std::uint64_t seed = 14695981039346656037ull);

// Halftones a page of the given number of lines and returns the checksum of all planes.
std::uint64_t PageChecksum(Session& session, Page page, std::uint32_t lines, std::uint32_t segment = 0);

}  // namespace inkdither::testdriver
