/*
 * Builds, byte by byte, the resources that a test driver feeds to the colour and halftone library:
 * the text index, lookup tables, curves, threshold matrices and smaller records. Each builder
 * returns a fresh buffer and keeps no state. Counts, sizes and terminators that a caller passes in
 * are written as given, without being checked against the data. The two ink functions have the
 * shape of the lookup table's per-node colour callback.
 */
#include "common/inkdither/resource_builders.h"

#include <algorithm>

#include "platform/byte_order.h"

namespace inkdither::testdriver {

ByteVec IndexText(const IndexContents& s) {
  std::string t = "; colour tables\r\n" + s.marker + s.line_end;
  t += "id set first second x y third number bits" + s.line_end;
  // A tab follows the id, and single spaces part the other fields.
  for (const IndexRow& r : s.rows) {
    t += std::to_string(r.id) + "\t" + std::to_string(r.set_id) + " " + r.first + " " + r.second + " " +
         std::to_string(r.x_resolution) + " " + std::to_string(r.y_resolution) + " " + r.third + " " +
         std::to_string(r.number) + " " + std::to_string(r.bits) + s.line_end;
  }
  t += "/ end of rows" + s.line_end;
  auto names = [&](const std::vector<std::string>& list) {
    std::string line;
    for (const auto& n : list) line += n + " ";
    return line + s.line_end;
  };
  t += names(s.first_names);
  // The optional base number shares the line with the second names and stands before them.
  t += (s.second_base ? std::to_string(*s.second_base) + " " : std::string()) + names(s.second_names);
  t += names(s.third_names);
  t += "end" + s.line_end;
  ByteVec out(t.begin(), t.end());
  out.push_back(0);
  return out;
}

std::vector<std::uint8_t> DefaultLutNodes() {
  std::vector<std::uint8_t> nodes;
  for (int v = 0; v < 256; v += 32) nodes.push_back(static_cast<std::uint8_t>(v));
  nodes.push_back(255);
  return nodes;
}

// The grid follows the fixed header and three copies of the nodes; type 128 adds one header byte
// and n4 slice positions. Nine nodes give 76 + 27 = 103, or 77 + 27 + 2 = 106 for type 128 with n4
// = 2. LutResource sizes its buffer by this, so both must change together.
std::size_t LutGridOffset(const LutContents& s) {
  const std::size_t n = s.nodes.size();
  return s.type == 128 ? 77 + 3 * n + s.n4 : 76 + 3 * n;
}

ByteVec LutResource(const LutContents& s) {
  const std::size_t n = s.nodes.size(), c = s.channels;
  ByteVec r(LutGridOffset(s), 0);
  r[15] = s.type;
  r[24] = s.kind;
  for (int i = 0; i < 3; ++i) {
    r[32 + i] = s.reduce_dominant[i];
    r[36 + i] = static_cast<std::uint8_t>(s.shift_hue[i]);
    r[42 + i] = static_cast<std::uint8_t>(s.reduce_secondary[i]);
  }
  r[39] = static_cast<std::uint8_t>(s.saturation_addend);
  // Densities and header values are stored high byte first, unlike the little-endian extra block
  // fields further down.
  for (int i = 0; i < 5; ++i) {
    r[48 + 2 * i] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(s.densities[i]) >> 8);
    r[49 + 2 * i] = static_cast<std::uint8_t>(s.densities[i]);
  }
  for (int i = 0; i < 4; ++i) {
    r[64 + 2 * i] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(s.header_values[i]) >> 8);
    r[65 + 2 * i] = static_cast<std::uint8_t>(s.header_values[i]);
  }
  r[72] = r[73] = r[74] = static_cast<std::uint8_t>(n);
  std::size_t at;
  if (s.type == 128) {
    r[75] = static_cast<std::uint8_t>(s.n4);
    r[76] = static_cast<std::uint8_t>(c);
    at = 77;
  } else {
    r[75] = static_cast<std::uint8_t>(c);
    at = 76;
  }
  for (int axis = 0; axis < 3; ++axis)
    for (std::size_t i = 0; i < n; ++i) r[at++] = s.nodes[i];
  // Slice positions spread over 0..255, so n4 = 3 gives 0, 127, 255. A single slice takes 0, which
  // avoids dividing by zero.
  if (s.type == 128)
    for (std::uint32_t i = 0; i < s.n4; ++i) r[at++] = static_cast<std::uint8_t>(s.n4 == 1 ? 0 : i * 255 / (s.n4 - 1));
  // The last axis runs fastest. Nine nodes, six channels and one slice make 729 * 6 = 4374 bytes.
  // The node is cleared before each callback, so channels it leaves alone stay 0; it must not
  // write more than c bytes. The slice is not passed to it.
  std::vector<std::uint8_t> node(c);
  for (std::uint32_t slice = 0; slice < s.n4; ++slice)
    for (std::size_t i1 = 0; i1 < n; ++i1)
      for (std::size_t i2 = 0; i2 < n; ++i2)
        for (std::size_t i3 = 0; i3 < n; ++i3) {
          std::fill(node.begin(), node.end(), 0);
          if (s.node_colour) s.node_colour(s.nodes[i1], s.nodes[i2], s.nodes[i3], node.data());
          r.insert(r.end(), node.begin(), node.end());
        }
  // The default ramp maps each node to itself.
  if (s.grey_ramp.empty())
    r.insert(r.end(), s.nodes.begin(), s.nodes.end());
  else
    r.insert(r.end(), s.grey_ramp.begin(), s.grey_ramp.end());
  if (s.replacements.empty())
    r.insert(r.end(), n * c, 0);
  else
    r.insert(r.end(), s.replacements.begin(), s.replacements.end());
  if (s.type == 51) {
    if (s.grey_table.empty())
      for (int v = 0; v < 256; ++v) r.push_back(static_cast<std::uint8_t>(v));
    else
      r.insert(r.end(), s.grey_table.begin(), s.grey_table.end());
  }
  if (!s.extra.empty()) {
    // The offset is taken before the append, when the size of the buffer is still the position
    // where the extra block starts. Without an extra block both fields stay 0.
    platform::store_le32(r.data() + 16, static_cast<std::uint32_t>(r.size()));
    platform::store_le32(r.data() + 20, static_cast<std::uint32_t>(s.extra.size()));
    r.insert(r.end(), s.extra.begin(), s.extra.end());
  }
  return r;
}

// Writes dark and light cyan, dark and light magenta, yellow and black. Black starts once all
// three inks pass 128, and half of it is taken off each colour. For r = g = b = 0, k is 254 and
// each colour drops to 128, giving 1, 255, 1, 255, 128, 254. White gives all zeros.
void SixInkSeparation(int r, int g, int b, std::uint8_t* out) {
  const int c = 255 - r, m = 255 - g, y = 255 - b;
  const int k = std::clamp((std::min({c, m, y}) - 128) * 2, 0, 255);
  auto split = [](int amount, std::uint8_t& dark, std::uint8_t& light) {
    // Light ink first; dark ink takes over in the deeper half.
    light = static_cast<std::uint8_t>(amount < 128 ? 2 * amount : std::max(0, 255 - 2 * (amount - 128)));
    dark = static_cast<std::uint8_t>(amount < 128 ? 0 : std::min(255, 2 * (amount - 128) + 1));
  };
  split(std::max(0, c - k / 2), out[0], out[1]);
  split(std::max(0, m - k / 2), out[2], out[3]);
  out[4] = static_cast<std::uint8_t>(std::max(0, y - k / 2));
  out[5] = static_cast<std::uint8_t>(k);
}

// The value rises with lightness, so white gives 255, the reverse of SixInkSeparation.
void GreyInk(int r, int g, int b, std::uint8_t* out) { out[0] = static_cast<std::uint8_t>((r + g + b) / 3); }

ByteVec ExtraBlockKind1(std::uint16_t model_code, std::optional<std::uint16_t> percentage) {
  platform::ByteWriter w;
  // Each record starts with the byte length of what follows it: 4 for two words, 6 for three. The
  // closing zero length ends the list.
  w.u32(4);
  w.u16(0xFFFE);
  w.u16(model_code);
  w.u32(6);
  w.u16(7);  // a record the library skips
  w.u16(0);
  w.u16(0);
  if (percentage) {
    w.u32(4);
    w.u16(101);
    w.u16(*percentage);
  }
  w.u32(0);
  return w.take();
}

ByteVec ExtraBlockKind2(std::uint16_t split_table_id) {
  platform::ByteWriter w;
  w.u32(4);
  w.u32(1);
  const std::uint8_t magic[4] = {0xFB, 0x69, 0xF7, 0xDC};
  w.bytes(magic, 4);
  w.u32(0);
  w.u16(split_table_id);
  w.u16(0);
  return w.take();
}

ByteVec ReferenceRecord(std::uint8_t key, const std::vector<std::uint8_t>& values) {
  ByteVec r = {'C', 'W', ':', key};
  r.insert(r.end(), values.begin(), values.end());
  r.push_back(0xFE);
  r.push_back(0xFF);
  return r;
}

// Every group ends in 0xFE and the list in 0xFF. Values are not escaped, so a group holding either
// byte would look the same as a terminator.
ByteVec CurveMap(const std::vector<std::vector<std::uint8_t>>& groups) {
  ByteVec r;
  for (const auto& g : groups) {
    r.insert(r.end(), g.begin(), g.end());
    r.push_back(0xFE);
  }
  r.push_back(0xFF);
  return r;
}

ByteVec MeasuredValues(std::optional<std::uint8_t> mode, const std::vector<std::uint8_t>& values) {
  ByteVec r;
  if (mode) r.push_back(*mode);
  r.insert(r.end(), values.begin(), values.end());
  return r;
}

// Curve k starts at byte 256 * k.
ByteVec CurveSet(int count, const std::function<std::uint8_t(int, int)>& f) {
  ByteVec r;
  for (int k = 0; k < count; ++k)
    for (int v = 0; v < 256; ++v) r.push_back(f(k, v));
  return r;
}

ByteVec HalftoneIdList(const std::vector<std::uint16_t>& ids, bool terminate) {
  platform::ByteWriter w;
  for (auto id : ids) w.u16(id);
  if (terminate) w.u16(0xFFFF);
  return w.take();
}

ByteVec GridResource(const std::vector<std::uint8_t>& nodes, std::uint16_t count_word) {
  platform::ByteWriter w;
  w.u16(count_word);
  w.bytes(nodes.data(), nodes.size());
  return w.take();
}

ByteVec ThresholdMatrix(int width, int height, const std::vector<std::uint16_t>& values) {
  platform::ByteWriter w;
  // A side of 256 does not fit a byte and is written as 255, the same byte as a side of 255.
  w.u8(static_cast<std::uint8_t>(width == 256 ? 255 : width));
  w.u8(static_cast<std::uint8_t>(height == 256 ? 255 : height));
  w.u16(0);
  for (auto v : values) w.u16(v);
  return w.take();
}

// Doubles the matrix from a single 0: each value v becomes 4v, 4v + 2, 4v + 3 and 4v + 1 in the
// four quadrants. Side 2 gives 0 2 / 3 1, and the first row for side 4 is 0 8 2 10. A side that is
// not a power of two yields the next larger one.
std::vector<std::uint16_t> BayerValues(int side) {
  std::vector<std::uint16_t> m{0};
  for (int s = 1; s < side; s *= 2) {
    std::vector<std::uint16_t> next(4 * s * s);
    for (int y = 0; y < s; ++y)
      for (int x = 0; x < s; ++x) {
        const std::uint16_t v = static_cast<std::uint16_t>(4 * m[y * s + x]);
        next[y * 2 * s + x] = v;
        next[y * 2 * s + x + s] = v + 2;
        next[(y + s) * 2 * s + x] = v + 3;
        next[(y + s) * 2 * s + x + s] = v + 1;
      }
    m = std::move(next);
  }
  return m;
}

ByteVec DotSplitResource(const std::vector<std::array<std::uint8_t, 3>>& entries, std::uint32_t size_field) {
  platform::ByteWriter w;
  w.u32(size_field);
  const std::uint8_t magic[4] = {0xFB, 0x69, 0xF7, 0xDC};
  w.bytes(magic, 4);
  w.u32(0);
  w.u32(0);
  w.u16(3);
  w.u16(512);
  // The zeros bring the header to 32 bytes; the three-byte entries start there.
  w.zeros(12);
  for (const auto& e : entries) w.bytes(e.data(), 3);
  return w.take();
}

std::vector<std::uint8_t> EvenNodes(int count) {
  std::vector<std::uint8_t> v(count);
  // Needs a count of at least 2, because it divides by count - 1. Four nodes give 0, 85, 170, 255.
  for (int i = 0; i < count; ++i) v[i] = static_cast<std::uint8_t>(i * 255 / (count - 1));
  return v;
}

}  // namespace inkdither::testdriver
