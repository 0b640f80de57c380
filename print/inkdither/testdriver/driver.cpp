/*
 * Plays the caller of the library: it holds a complete configuration, answers resource requests
 * from it and runs synthetic pages through the resulting context. StandardConfiguration fills the
 * parameter blocks and the resource maps so that they agree. Session walks the request loops,
 * colour first because the halftone set-up reads its lookup table, and Line then feeds pixels
 * through the halftone handle. PageChecksum joins page generation, Line and Fnv1a into one number.
 */
#include "testdriver/driver.h"

#include <cmath>
#include <cstring>
#include <functional>

#include "kernels/kernels.h"

namespace inkdither::testdriver {

void KeyedList::add(std::int32_t key, ByteVec payload) {
  entries_.emplace_back(key, std::make_shared<ByteVec>(std::move(payload)));
}

// Rebuilds the flat count-plus-pairs layout from the entries on each call. The pointer leads into
// storage_, so it lasts until the next get() or the end of the list, and entries added later show
// up only after another get().
const CmKeyedList* KeyedList::get() {
  const std::size_t bytes = offsetof(CmKeyedList, pairs) + entries_.size() * sizeof(CmKeyedPair);
  // Whole 64-bit words give the list its alignment; the size is rounded up and one spare word is
  // added, so 20 bytes take (20 + 7) / 8 + 1 = 4 words.
  storage_.assign((bytes + 7) / 8 + 1, 0);
  auto* list = reinterpret_cast<CmKeyedList*>(storage_.data());
  list->count = static_cast<std::int32_t>(entries_.size());
  auto* pairs = reinterpret_cast<CmKeyedPair*>(reinterpret_cast<char*>(list) + offsetof(CmKeyedList, pairs));
  for (std::size_t i = 0; i < entries_.size(); ++i) pairs[i] = {entries_[i].first, entries_[i].second->data()};
  return list;
}

// cm.keyed_list is a raw pointer into the list's storage, which keyed keeps alive. Copies of the
// configuration share the same list, so the pointer stays good in them too.
void Configuration::set_keyed(std::shared_ptr<KeyedList> list) {
  keyed = std::move(list);
  cm.keyed_list = keyed ? keyed->get() : nullptr;
}

// Rounds up, so a last group that is not full still has its source pixel: width 64 with
// replication 2 needs (64 + 2) / 3 = 22. Replication -1 takes two source pixels for each output
// pixel.
int Configuration::source_pixels_per_line() const {
  const int r = ht.replication;
  if (r == -1) return 2 * ht.line_width;
  if (r >= 1) return (ht.line_width + r) / (r + 1);
  return ht.line_width;
}

// A null bytes stands for a resource the caller does not have and reaches fn as a null pointer.
// Otherwise fn sees a private copy that is overwritten and freed before HandOver returns, so a
// pointer kept by fn goes stale at once.
DWORD HandOver(const ByteVec* bytes, const std::function<DWORD(const unsigned char*)>& fn) {
  if (!bytes) return fn(nullptr);
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[bytes->size() ? bytes->size() : 1]);
  std::memcpy(buffer.get(), bytes->data(), bytes->size());
  DWORD code = fn(buffer.get());
  // The library must have copied what it keeps.
  std::memset(buffer.get(), 0xA5, bytes->size());
  return code;
}

namespace {

IndexRow StandardRow(const HalftoneParams& ht) {
  return IndexRow{kStandardRow, kStandardSet, "K" + std::to_string(ht.kind), "P0", ht.x_resolution,
                  ht.y_resolution, "V0", 1, ht.bits_per_pixel};
}

}  // namespace

// Settles the halftone parameters first, then derives the index row, lookup table and halftone
// resources from them. Code that changes ht afterwards may have to replace the index text as well,
// or row selection no longer matches.
Configuration StandardConfiguration(KernelId kernel, const StandardOptions& o) {
  Configuration c;
  c.name = KernelName(kernel);
  HalftoneParams& ht = c.ht;
  ht.version = HT_PARAMS_VERSION;
  ht.line_width = o.width;
  ht.kind = 1;
  ht.sub_kind = 0;
  ht.bits_per_pixel = 1;
  ht.x_resolution = ht.y_resolution = 720;
  bool colour = true;
  switch (kernel) {
    case KernelId::kThresholdGrey: ht.kind = 3; colour = false; break;
    case KernelId::kThreshold1BitColour: ht.kind = 3; break;
    case KernelId::kThreshold2BitColour: ht.kind = 3; ht.bits_per_pixel = 2; break;
    case KernelId::kGrey1Bit: colour = false; break;
    case KernelId::kGrey1BitWide: colour = false; ht.x_resolution = 1440; break;
    case KernelId::kGrey2Bit: colour = false; ht.bits_per_pixel = 2; break;
    case KernelId::kGrey2BitWide: colour = false; ht.bits_per_pixel = 2; ht.x_resolution = 1440; break;
    case KernelId::kGrey2BitCompact: colour = false; ht.bits_per_pixel = 2; ht.x_resolution = 360; break;
    case KernelId::kColour1Bit: break;
    case KernelId::kColour1Bit720x360: ht.y_resolution = 360; break;
    case KernelId::kColour1BitWide: ht.x_resolution = 1440; break;
    case KernelId::kColour2Bit: ht.bits_per_pixel = 2; break;
    case KernelId::kColour2BitMode: ht.bits_per_pixel = 2; ht.x_resolution = 360; break;
    case KernelId::kColour2BitWide: ht.bits_per_pixel = 2; ht.x_resolution = 1440; break;
    default: break;
  }
  if (kernel == KernelId::kThreshold2BitColour && o.pair_mode) ht.x_resolution = 360;
  if (o.pair_mode) {
    ht.halftone_variant = 1;
    ht.replication = -1;
  }
  ht.ink_set = colour ? 3 : 0;
  ht.pixel_layout = colour ? 1 : 0;

  IndexContents index;
  index.rows.push_back(StandardRow(ht));
  c.colour[0] = IndexText(index);
  c.cm.index_number = 1;

  LutContents lut;
  lut.kind = 1;
  lut.channels = colour ? 6 : 1;
  lut.node_colour = colour ? SixInkSeparation : GreyInk;
  if (o.lut_nodes > 1) {
    lut.nodes.clear();
    // Integer division still hits both ends: five nodes come out as 0, 63, 127, 191, 255.
    for (int k = 0; k < o.lut_nodes; ++k) lut.nodes.push_back(static_cast<std::uint8_t>(k * 255 / (o.lut_nodes - 1)));
  }
  lut.densities = {350, 100, 0, 0, 0};
  if (ht.bits_per_pixel == 2)
    lut.extra = o.extra_kind == 2 ? ExtraBlockKind2(kStandardSplit) : ExtraBlockKind1(o.model_code);
  c.colour[kStandardRow] = LutResource(lut);

  c.halftone[kStandardSet] = HalftoneIdList({kStandardGrid, kStandardMatrix, kStandardMatrix + 1,
                                             kStandardMatrix + 2, kStandardMatrix + 3});
  c.halftone[kStandardGrid] = GridResource(EvenNodes(32));
  const auto values = BayerValues(o.matrix_side);
  for (int k = 0; k < 4; ++k)
    c.halftone[kStandardMatrix + k] = ThresholdMatrix(o.matrix_side, o.matrix_side, values);
  if (o.extra_kind == 2) {
    std::vector<std::array<std::uint8_t, 3>> entries(512);
    // Each total fills small dots up to 85, then medium up to 85, then large, and the three add up
    // to the total. Entry 400 has total 200: large 30, medium 85, small 85.
    for (int i = 0; i < 512; ++i) {
      const int total = std::min(255, i / 2);
      const std::uint8_t large = static_cast<std::uint8_t>(total > 170 ? total - 170 : 0);
      const std::uint8_t medium = static_cast<std::uint8_t>(std::min(85, std::max(0, total - 85)));
      entries[i] = {static_cast<std::uint8_t>(total - large - medium), medium, large};
    }
    c.halftone[kStandardSplit] = DotSplitResource(entries);
  }
  return c;
}

Session::Session(Configuration config) : config_(std::move(config)) {}

Session::~Session() {
  DeleteHalftone();
  DeleteColour();
}

DWORD Session::DeleteColour() {
  DWORD code = colour_ ? CmDelete(colour_) : CM_OK;
  colour_ = nullptr;
  return code;
}

DWORD Session::DeleteHalftone() {
  DWORD code = halftone_ ? HalftoneDelete(halftone_) : CM_OK;
  halftone_ = nullptr;
  return code;
}

// CmNew gives the first id and CmSetResource each following one until -1. Ids are recorded before
// the answer is known, so one that fails or has no resource is listed too. After an error colour_
// is not deleted here but by DeleteColour or the destructor.
DWORD Session::SetUpColour() {
  int next = 0;
  DWORD code = CmNew(&config_.cm, &config_.ht, nullptr, &next, &colour_);
  if (code != CM_OK) return code;
  while (next != -1) {
    colour_ids_.push_back(next);
    auto it = config_.colour.find(next);
    code = HandOver(it == config_.colour.end() ? nullptr : &it->second,
                    [&](const unsigned char* p) { return CmSetResource(colour_, p, &next); });
    if (code != CM_OK) return code;
  }
  return CM_OK;
}

// Needs SetUpColour to have run, since the lookup table comes from colour_. With
// delete_colour_early the remaining requests are answered after the colour context is gone, which
// requires HalftoneNew to have taken over what it needs.
DWORD Session::SetUpHalftone(bool delete_colour_early) {
  int next = 0;
  DWORD code = HalftoneNew(&config_.ht, CmGetLut(colour_), nullptr, &next, &halftone_);
  if (code != CM_OK) return code;
  if (delete_colour_early) DeleteColour();
  while (next != -1) {
    halftone_ids_.push_back(next);
    auto it = config_.halftone.find(next);
    code = HandOver(it == config_.halftone.end() ? nullptr : &it->second,
                    [&](const unsigned char* p) { return HalftoneSetResource(halftone_, p, &next); });
    if (code != CM_OK) return code;
  }
  return CM_OK;
}

DWORD Session::Line(const std::uint8_t* source, std::uint32_t y, std::uint8_t* planes, std::uint32_t segment) {
  const HalftoneParams& ht = config_.ht;
  const std::uint32_t width = static_cast<std::uint32_t>(ht.line_width);
  const int bits = ht.bits_per_pixel == 2 ? 2 : 1;
  const int stride = config_.plane_stride();
  if (segment == 0) segment = width ? width : 1;
  const int bpp = config_.source_bytes_per_pixel();
  const int r = ht.replication;
  // A zero width still makes one call, with count 0, and returns its code; the extra condition
  // lets the loop in and the check at the end gets it out.
  for (std::uint32_t x = 0; x < width || (x == 0 && width == 0); x += segment) {
    const std::uint32_t count = std::min(segment, width - x);
    std::size_t source_pixel = x;
    if (r == -1) source_pixel = 2 * static_cast<std::size_t>(x);
    else if (r >= 1) source_pixel = x / (r + 1);
    // Start byte and position come from the same bit offset: x = 5 at 2 bits is bit 10, so byte 1,
    // position 1.
    DWORD code = Halftone(halftone_, source + source_pixel * bpp, planes + x * bits / 8, stride,
                          static_cast<int>((x * bits) % 8 / bits), count, x, 1, static_cast<int>(y), nullptr, 0);
    if (code != CM_OK || width == 0) return code;
  }
  return CM_OK;
}

const char* PageName(Page page) {
  switch (page) {
    case Page::kWhite: return "white";
    case Page::kPaleTint: return "pale tint";
    case Page::kMidGrey: return "mid grey";
    case Page::kRamps: return "ramps";
    case Page::kPhoto: return "photo";
    case Page::kText: return "text";
  }
  return "?";
}

void PageLine(Page page, std::uint32_t y, int count, int bpp, std::uint8_t* out) {
  for (int x = 0; x < count; ++x) {
    std::uint8_t rgb[3] = {255, 255, 255};
    switch (page) {
      case Page::kWhite: rgb[0] = rgb[1] = rgb[2] = 255; break;
      case Page::kPaleTint: rgb[0] = 250; rgb[1] = 244; rgb[2] = 236; break;
      case Page::kMidGrey: rgb[0] = rgb[1] = rgb[2] = 128; break;
      case Page::kRamps: {
        const int band = static_cast<int>((y / 64) % 4);
        const std::uint8_t v = static_cast<std::uint8_t>((x * 255) / (count > 1 ? count - 1 : 1));
        rgb[0] = band == 0 ? v : band == 3 ? v : 255;
        rgb[1] = band == 1 ? v : band == 3 ? v : 255;
        rgb[2] = band == 2 ? v : band == 3 ? v : 255;
        break;
      }
      case Page::kPhoto: {
        // Smooth shapes with a little texture, like a scanned photograph.
        const double fx = x / 97.0, fy = y / 131.0;
        // Unsigned arithmetic wraps and the top four bits remain, giving repeatable noise of 0 to
        // 15 from the position alone.
        const int n = static_cast<int>((x * 2654435761u + y * 40503u) >> 28);
        rgb[0] = static_cast<std::uint8_t>(std::clamp(128 + 100 * std::sin(fx) * std::cos(fy) + n, 0.0, 255.0));
        rgb[1] = static_cast<std::uint8_t>(std::clamp(140 + 90 * std::sin(fx * 0.7 + fy) + n, 0.0, 255.0));
        rgb[2] = static_cast<std::uint8_t>(std::clamp(120 + 110 * std::cos(fx * 0.3 - fy * 0.9) + n, 0.0, 255.0));
        break;
      }
      case Page::kText: {
        // Mostly white with black strokes: short runs on text lines.
        const bool text_line = (y % 48) < 30;
        const bool ink = text_line && ((x * 7 + y * 3) % 23 < 4 || (x / 5 + y / 3) % 11 == 0);
        rgb[0] = rgb[1] = rgb[2] = ink ? 0 : 255;
        break;
      }
    }
    std::uint8_t* p = out + static_cast<std::size_t>(x) * bpp;
    if (bpp == 1) {
      // Grey sources carry ink amounts: 0 is white.
      p[0] = static_cast<std::uint8_t>(255 - (rgb[0] + rgb[1] + rgb[2]) / 3);
    } else {
      // Colour sources are stored blue first; the grid's first axis reads byte 2.
      p[0] = rgb[2];
      p[1] = rgb[1];
      p[2] = rgb[0];
      for (int k = 3; k < bpp; ++k) p[k] = 0;
    }
  }
}

std::uint64_t Fnv1a(const std::uint8_t* data, std::size_t size, std::uint64_t h) {
  for (std::size_t i = 0; i < size; ++i) {
    h ^= data[i];
    h *= 1099511628211ull;
  }
  return h;
}

// Answers 0 when a line fails. Lines go in ascending order through one session, so whatever the
// context carries from line to line is part of the result.
std::uint64_t PageChecksum(Session& session, Page page, std::uint32_t lines, std::uint32_t segment) {
  const Configuration& c = session.config();
  std::vector<std::uint8_t> source(static_cast<std::size_t>(c.source_pixels_per_line()) * c.source_bytes_per_pixel());
  std::vector<std::uint8_t> planes(static_cast<std::size_t>(c.plane_stride()) * c.planes());
  std::uint64_t h = 14695981039346656037ull;
  for (std::uint32_t y = 0; y < lines; ++y) {
    PageLine(page, y, c.source_pixels_per_line(), c.source_bytes_per_pixel(), source.data());
    // Clearing stops bytes that a call leaves untouched from carrying the previous line into the
    // hash.
    std::fill(planes.begin(), planes.end(), 0);
    if (session.Line(source.data(), y, planes.data(), segment) != CM_OK) return 0;
    h = Fnv1a(planes.data(), planes.size(), h);
  }
  return h;
}

}  // namespace inkdither::testdriver
