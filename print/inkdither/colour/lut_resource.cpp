/*
 * Measures and parses the table resource and the curve resources that refine its grid. Measuring
 * is separate from reading, and the readers check the size of their views themselves.
 * ParseLutResource comes first, as it sets the channel count the later steps use; CreateCurveStage
 * then decides whether a curve stage exists. If it does, the curve map and the measured values
 * have to be read before ApplyCurveSet, which takes its mode, values and slots from the stage.
 */
#include "colour/lut_resource.h"

#include <algorithm>
#include <cstring>

#include "colour/lut_build.h"
#include "platform/byte_order.h"
#include "support/blocks.h"

namespace inkdither {
namespace {

struct LutLayout {
  std::uint8_t type;
  std::uint32_t extra_offset, extra_size;
  std::uint32_t n, n4, channels;
  std::size_t nodes_offset, grid_offset, grid_bytes, ramp_offset, replacement_offset, grey_table_offset, end;
};

// Sign-extends, so 0xFFFE is -2. These values are big-endian, while ReadLayout takes the extra
// offset and size as little-endian.
std::int32_t BigEndian16(const std::uint8_t* p) { return static_cast<std::int16_t>((p[0] << 8) | p[1]); }

// Reads the header's counts and offsets; false when they break the limits.
bool ReadLayout(const std::uint8_t* h, LutLayout& l) {
  l.type = h[15];
  if (l.type != 50 && l.type != 51 && l.type != 128) return false;
  l.extra_offset = platform::load_le32(h + 16);
  l.extra_size = platform::load_le32(h + 20);
  l.n = h[72];
  if (h[73] != l.n || h[74] != l.n || l.n < kMinNodes || l.n > kMaxNodes) return false;
  if (l.type == 128) {
    l.n4 = h[75];
    l.channels = h[76];
    l.nodes_offset = 77;
    if (l.n4 < 1 || l.n4 > kMaxNodes) return false;
  } else {
    l.n4 = 1;
    l.channels = h[75];
    l.nodes_offset = 76;
  }
  if (l.channels < 1 || l.channels > kMaxChannels) return false;
  // Sections follow one another without gaps. With type 50, n = 9 and 4 channels the grid starts
  // at 76 + 27 = 103 and takes 2916 bytes, the ramp starts at 3019, the replacement nodes at 3028,
  // and the end is 3064.
  l.grid_offset = l.nodes_offset + 3 * l.n + (l.type == 128 ? l.n4 : 0);
  l.grid_bytes = static_cast<std::size_t>(l.channels) * l.n4 * l.n * l.n * l.n;
  l.ramp_offset = l.grid_offset + l.grid_bytes;
  l.replacement_offset = l.ramp_offset + l.n;
  l.grey_table_offset = l.replacement_offset + static_cast<std::size_t>(l.n) * l.channels;
  l.end = l.grey_table_offset + (l.type == 51 ? 256 : 0);
  return true;
}

// The record is C, W, a colon, a key byte, one value of 30..70 per channel and the bytes 0xFE
// 0xFF. values may be partly filled when the result is false.
bool ReferenceRecordPresent(const CmContext& ctx, std::uint8_t& key, std::int32_t values[kMaxChannels]) {
  const CmKeyedList* list = ctx.cm.keyed_list;
  if (!list || list->count < 1) return false;
  auto p = static_cast<const std::uint8_t*>(CmLookupKey(list, CM_KEY_REFERENCE));
  if (!p || p[0] != 'C' || p[1] != 'W' || p[2] != ':') return false;
  key = p[3];
  const std::uint32_t c = ctx.lut->channels;
  for (std::uint32_t i = 0; i < c; ++i) {
    if (p[4 + i] < 30 || p[4 + i] > 70) return false;
    values[i] = p[4 + i];
  }
  return p[4 + c] == 0xFE && p[5 + c] == 0xFF;
}

}  // namespace

std::size_t MeasureLutResource(const unsigned char* p) {
  LutLayout l;
  // A bad header still gets a length, enough for ParseLutResource to read it and refuse it.
  if (!ReadLayout(p, l)) return kLutHeaderBytes;
  std::size_t end = l.end;
  if (l.extra_size != 0) end = std::max<std::size_t>(end, std::size_t{l.extra_offset} + l.extra_size);
  return end;
}

DWORD ParseLutResource(CmContext& ctx, Bytes r) {
  CmLut& lut = *ctx.lut;
  LutLayout l;
  if (r.size() < kLutHeaderBytes || !ReadLayout(r.data(), l) || l.end > r.size()) return CM_ERR_RESOURCE;
  // Compared by subtraction, because offset plus size could overflow 32 bits.
  if (l.extra_size != 0 && (l.extra_offset > r.size() || l.extra_size > r.size() - l.extra_offset))
    return CM_ERR_RESOURCE;
  for (int axis = 0; axis < 3; ++axis)
    if (!NodeListIsSound(r.data() + l.nodes_offset + axis * l.n, l.n)) return CM_ERR_RESOURCE;

  lut.row_id = ctx.row_id;
  lut.halftone_set_id = ctx.halftone_set_id;
  if (l.extra_size != 0) {
    Block extra;
    if (DWORD code = ObtainBlock(l.extra_size, false, extra); code != CM_OK) return code;
    std::memcpy(extra.data, r.data() + l.extra_offset, l.extra_size);
    // Blocks go into lut as soon as they are obtained; the error returns further down release
    // nothing and leave them there.
    lut.extra_block = static_cast<std::uint8_t*>(extra.data);
    lut.extra_block_handle = extra.handle;
    lut.extra_block_size = l.extra_size;
  }

  ctx.lut_type = l.type;
  lut.lut_kind = r[24] == 2 ? 1 : r[24];
  for (int i = 0; i < 3; ++i) {
    ctx.reduce_dominant[i] = r[32 + i];
    ctx.shift_hue[i] = static_cast<std::int8_t>(r[36 + i]);
    ctx.reduce_secondary[i] = static_cast<std::int8_t>(r[42 + i]);
  }
  ctx.unused_byte35 = r[35];
  ctx.saturation_addend = static_cast<std::int8_t>(r[39]);
  for (int i = 0; i < 5; ++i) lut.density_values[i] = BigEndian16(r.data() + 48 + 2 * i);
  for (int i = 0; i < 4; ++i) lut.header_values[i] = BigEndian16(r.data() + 64 + 2 * i);
  lut.node_counts[0] = lut.node_counts[1] = lut.node_counts[2] = l.n;
  lut.node_counts[3] = l.n4;
  lut.channels = l.channels;
  for (int axis = 0; axis < 3; ++axis) std::memcpy(lut.node_values[axis], r.data() + l.nodes_offset + axis * l.n, l.n);

  lut.grey_axis = ((ctx.ht.pixel_layout != 0 && ctx.cm.grey_axis_option != 50) || ctx.cm.colour_mode == 1) ? 1 : 0;
  Block grid;
  if (DWORD code = ObtainBlock(l.grid_bytes, false, grid); code != CM_OK) return code;
  std::memcpy(grid.data, r.data() + l.grid_offset, l.grid_bytes);
  lut.data = static_cast<std::uint8_t*>(grid.data);
  lut.data_block = grid.handle;
  lut.data_size = l.grid_bytes;

  const std::uint32_t c = l.channels;
  // Node (j, j, j) lies j * (n * n + n + 1) nodes into the grid; with n = 9 the diagonal steps by
  // 91.
  auto diagonal = [&](std::uint32_t j) { return lut.data + j * (l.n * (l.n + 1) + 1) * c; };
  // Kinds 1 and 3 take their greys from the ramp: the last channel gets the ramp value, and the
  // others get 0 unless ht.kind is 2, which gives them the same value.
  if (lut.grey_axis == 0 && (lut.lut_kind == 1 || lut.lut_kind == 3)) {
    for (std::uint32_t j = 0; j < l.n; ++j) {
      const std::uint8_t g = r[l.ramp_offset + j];
      std::uint8_t* node = diagonal(j);
      for (std::uint32_t m = 0; m + 1 < c; ++m) node[m] = ctx.ht.kind == 2 ? g : 0;
      node[c - 1] = g;
    }
  }
  // Has to follow the ramp step, because it corrects the values just written to the last channel.
  if (lut.grey_axis == 0 && lut.lut_kind == 3 && ctx.ht.ink_set != 0) {
    const std::int32_t h = lut.density_values[0], g = lut.density_values[1];
    if (h < 1 || g < 1) return CM_ERR_RESOURCE;
    for (std::uint32_t j = 0; j < l.n; ++j) {
      std::uint8_t* node = diagonal(j);
      node[c - 1] = DensityCorrected(node[c - 1], h, g);
    }
  }
  // Excludes the two steps above, which need grey_axis 0; here the diagonal nodes are replaced in
  // all channels.
  if (ctx.cm.variant == 2 && lut.grey_axis == 1 && l.type != 128 && ctx.cm.colour_mode == 0) {
    for (std::uint32_t j = 0; j < l.n; ++j) std::memcpy(diagonal(j), r.data() + l.replacement_offset + j * c, c);
    if (l.type == 51) std::memcpy(ctx.grey_component_table, r.data() + l.grey_table_offset, 256);
  }
  return CM_OK;
}

// CM_OK with present false means there is no usable reference record, and the stage block is
// already released.
DWORD CreateCurveStage(CmContext& ctx, bool& present) {
  present = false;
  Block stage;
  if (DWORD code = ObtainBlock(sizeof(CmCurveStage), true, stage); code != CM_OK) return code;
  auto& s = *static_cast<CmCurveStage*>(stage.data);
  if (!ReferenceRecordPresent(ctx, s.reference_key, s.reference)) {
    ReleaseBlock(stage.handle);
    return CM_OK;
  }
  s.cm = ctx.cm;
  s.ht = ctx.ht;
  // Identity curves and slots change no value until the resources replace them.
  for (int slot = 0; slot < kCurveSlots; ++slot) {
    s.slot_of_channel[slot] = static_cast<std::uint8_t>(slot);
    for (int v = 0; v < 256; ++v) s.curves[slot][v] = static_cast<std::uint8_t>(v);
  }
  ctx.curve_block = stage.handle;
  ctx.curve = &s;
  present = true;
  return CM_OK;
}

namespace {

// Walks the curve map's groups; calls found(group, length) for the key's group.
// Returns false when a group is longer than 20 bytes or runs past the view.
template <typename Found>
bool WalkCurveMap(const unsigned char* p, std::size_t size, std::uint8_t key, Found found, std::size_t& used) {
  // A group is a key, its slot bytes and 0xFE; 0xFF in a group's place ends the map. For key 5 the
  // bytes 5, 2, 0, 1, 0xFE, 0xFF yield a group of length 4 and used = 5. For key 7 the walk passes
  // over it, used is 6 and the result is true, so a missing key is no error.
  std::size_t pos = 0;
  used = 0;
  if (size > 0 && p[0] == 0xFF) {
    used = 1;
    return true;
  }
  while (pos < size) {
    std::size_t end = pos;
    while (end < size && p[end] != 0xFE && end - pos <= 20) ++end;
    if (end >= size || p[end] != 0xFE) {
      used = std::min(end + 1, size);
      return false;
    }
    if (end > pos && p[pos] == key) {
      used = end + 1;
      return found(p + pos, end - pos);
    }
    pos = end + 1;
    if (pos < size && p[pos] == 0xFF) {
      used = pos + 1;
      return true;
    }
  }
  used = pos;
  return true;
}

}  // namespace

// With no known size the walk relies on the map's own end bytes. It stops behind the key's group,
// so the length ends there too.
std::size_t MeasureCurveMap(const unsigned char* p, std::uint8_t key, std::uint32_t channels) {
  std::size_t used = 0;
  WalkCurveMap(p, SIZE_MAX, key, [](const unsigned char*, std::size_t) { return true; }, used);
  return used;
}

DWORD ReadCurveMap(CmContext& ctx, Bytes r) {
  CmCurveStage& s = *ctx.curve;
  const std::uint32_t c = ctx.lut->channels;
  std::size_t used = 0;
  bool ok = WalkCurveMap(
      r.data(), r.size(), s.reference_key,
      [&](const unsigned char* group, std::size_t length) {
        // The key byte comes first, hence 1 + c; further bytes are ignored. A slot number outside
        // the curves is refused because it later indexes them.
        if (length < 1 + c) return false;
        for (std::uint32_t i = 0; i < c; ++i) {
          if (group[1 + i] >= kCurveSlots) return false;
          s.slot_of_channel[i] = group[1 + i];
        }
        return true;
      },
      used);
  return ok ? CM_OK : CM_ERR_RESOURCE;
}

// A first byte of 30..70 is already the first value and means mode 1; another byte is the mode
// itself. For 4 channels 50, 48, 52, 50 takes 4 bytes, and a leading 2 makes it 5.
std::size_t MeasureMeasuredValues(const unsigned char* p, std::uint32_t channels) {
  return (p[0] >= 30 && p[0] <= 70) ? channels : channels + 1;
}

DWORD ReadMeasuredValues(CmContext& ctx, Bytes r) {
  CmCurveStage& s = *ctx.curve;
  const std::uint32_t c = ctx.lut->channels;
  if (r.empty()) return CM_ERR_RESOURCE;
  std::size_t start = 0;
  if (r[0] >= 30 && r[0] <= 70) {
    s.mode = 1;
  } else {
    s.mode = r[0];
    start = 1;
  }
  if (r.size() < start + c) return CM_ERR_RESOURCE;
  for (std::uint32_t i = 0; i < c; ++i) s.measured[i] = r[start + i];
  return CM_OK;
}

std::size_t CurveSetBytes(std::int32_t mode) { return (mode == 2 ? 37 : 21) * std::size_t{256}; }

DWORD ApplyCurveSet(CmContext& ctx, Bytes r) {
  CmCurveStage& s = *ctx.curve;
  CmLut& lut = *ctx.lut;
  const std::uint32_t c = lut.channels;
  const bool mode2 = s.mode == 2;
  const std::int32_t offset = mode2 ? 32 : 30, divisor = mode2 ? 1 : 2, last = mode2 ? 36 : 20,
                     tolerance = mode2 ? 0 : 3;
  if (r.size() < CurveSetBytes(s.mode)) return CM_ERR_RESOURCE;
  // Outside mode 2, when no channel is more than 2 off, the references are set to the measured
  // values, so each channel gets the middle curve 10. In mode 2 the tolerance of 0 makes the test
  // fail for every difference.
  bool all_close = true;
  for (std::uint32_t i = 0; i < c; ++i) {
    const std::int32_t d = s.reference[i] - s.measured[i];
    if (!(d < tolerance && -d < tolerance)) all_close = false;
  }
  if (all_close)
    for (std::uint32_t i = 0; i < c; ++i) s.reference[i] = s.measured[i];
  for (std::uint32_t i = 0; i < c; ++i) {
    // The difference picks the curve. In mode 2 it is shifted by 18, so 0 gives 18, the middle of
    // 0..36; otherwise 8 gives (8 + 20) / 2 = 14. The clamp holds large differences at the first
    // or last curve.
    std::int32_t index = (s.reference[i] - s.measured[i] - offset + 50) / divisor;
    index = std::clamp(index, 0, last);
    std::memcpy(s.curves[s.slot_of_channel[i]], r.data() + static_cast<std::size_t>(index) * 256, 256);
  }
  const std::uint32_t n = lut.node_counts[0];
  const std::size_t nodes = static_cast<std::size_t>(n) * n * n;
  for (std::size_t node = 0; node < nodes; ++node)
    for (std::uint32_t k = 0; k < c; ++k) {
      std::uint8_t& v = lut.data[node * c + k];
      v = s.curves[k][v];
    }
  return CM_OK;
}

}  // namespace inkdither
