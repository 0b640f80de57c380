/*
 * Computes the numeric tables that the halftone set-up stores for its kernels: the resampled ink
 * grid, the grey curve, grid node fractions, tone limits, dot values, matrix levels, diffusion
 * thresholds and dot-split records. The functions keep no state and write to memory the caller has
 * sized. Some feed others: dot values go into the level table and the thresholds, and the grey
 * curve can be folded into the levels. Dot-split records are either computed from a tagged extra
 * block or read from a resource, and both ways store the same layout twice in a row.
 */
#include "halftone/table_builders.h"

#include <algorithm>
#include <cmath>

#include "platform/byte_order.h"

namespace inkdither {
namespace {

// A tone's place on a source axis: the lower node of its cell and the way to the next node in
// 128ths, from 0 to 128.
struct CellFraction {
  std::int32_t cell, fraction;
};

}  // namespace

// Holds down two ink pairs, 0 with 1 and 2 with 3, each together with ink 5, by trading three
// parts of light ink for one of dark. A step lowers the plain sum by 2 and the sum with dark and
// ink 5 doubled by 1, hence the halving in h1 and h2. With k0 = 100, k1 = 150 and k5 = 50 the sum
// is 300, h1 is 23, and the pair becomes 123 and 81 for a sum of 254.
void LimitLightInk(std::uint8_t k[6]) {
  std::int32_t k0 = k[0], k1 = k[1], k2 = k[2], k3 = k[3], k5 = k[5];
  const std::int32_t e1 = std::max(0, k1 + 2 * (k5 + k0) - 511);
  const std::int32_t e2 = std::max(0, k3 + 2 * (k2 + k5) - 511);
  const std::int32_t h1 = k0 + k1 + k5 > 254 ? (k0 + k1 + k5 - 253) / 2 : 0;
  const std::int32_t h2 = k2 + k3 + k5 > 254 ? (k2 + k3 + k5 - 253) / 2 : 0;
  auto move = [](std::int32_t& dark, std::int32_t& light, std::int32_t x) {
    // When the light ink runs out, all of it is exchanged, so the limit may not be reached.
    if (light < 3 * x) {
      dark += light / 3;
      light = 0;
    } else {
      light -= 3 * x;
      dark += x;
    }
  };
  move(k0, k1, std::max(e1, h1));
  move(k2, k3, std::max(e2, h2));
  k[0] = static_cast<std::uint8_t>(std::clamp(k0, 0, 254));
  k[1] = static_cast<std::uint8_t>(std::clamp(k1, 0, 254));
  k[2] = static_cast<std::uint8_t>(std::clamp(k2, 0, 254));
  k[3] = static_cast<std::uint8_t>(std::clamp(k3, 0, 254));
}

// Resamples the source grid at n nodes per axis by tetrahedral interpolation. Axis 0 of the source
// serves for all three axes, and it needs at least two rising nodes.
void ResampleInkGrid(const CmLut& source, const std::uint8_t* nodes, std::uint32_t n, bool limit_light_ink,
                     std::uint8_t* out) {
  const std::uint8_t* ax = source.node_values[0];
  const std::uint32_t sn = source.node_counts[0];
  const std::uint32_t c = source.channels;
  CellFraction cf[256];
  std::uint32_t cell = 0;
  // The cell stops at the last but one node, so cell + 1 exists; the last node itself becomes
  // fraction 128 of the last cell. On nodes 0 and 17 the value 5 gives (5 * 128 + 8) / 17 = 38.
  for (std::int32_t v = 0; v < 256; ++v) {
    while (cell + 2 < sn && ax[cell + 1] <= v) ++cell;
    const std::int32_t w = ax[cell + 1] - ax[cell];
    cf[v] = {static_cast<std::int32_t>(cell), ((v - ax[cell]) * 128 + w / 2) / w};
  }
  auto src = [&](std::int32_t a, std::int32_t b, std::int32_t d) {
    return source.data + ((static_cast<std::size_t>(a) * sn + b) * sn + d) * c;
  };
  std::uint8_t* o = out;
  for (std::uint32_t i1 = 0; i1 < n; ++i1)
    for (std::uint32_t i2 = 0; i2 < n; ++i2)
      for (std::uint32_t i3 = 0; i3 < n; ++i3, o += c) {
        const CellFraction x = cf[nodes[i1]], y = cf[nodes[i2]], z = cf[nodes[i3]];
        const std::int32_t fx = x.fraction, fy = y.fraction, fz = z.fraction;
        const std::uint8_t* p000 = src(x.cell, y.cell, z.cell);
        const std::uint8_t* p111 = src(x.cell + 1, y.cell + 1, z.cell + 1);
        const std::uint8_t *q1, *q2;
        std::int32_t w0, w1, w2, w3;
        // The order of the three fractions picks one of six tetrahedra. The path runs from p000 to
        // p111 along the axis with the largest fraction first, and the weights are the gaps
        // between the sorted fractions, so they add up to 128. Fractions 96, 64 and 32 give four
        // weights of 32. On a tie the corner in question has weight 0, so either branch gives the
        // same result.
        if (fx >= fy) {
          if (fx >= fz) {
            if (fy >= fz) {
              w0 = 128 - fx; q1 = src(x.cell + 1, y.cell, z.cell); w1 = fx - fy;
              q2 = src(x.cell + 1, y.cell + 1, z.cell); w2 = fy - fz; w3 = fz;
            } else {
              w0 = 128 - fx; q1 = src(x.cell + 1, y.cell, z.cell); w1 = fx - fz;
              q2 = src(x.cell + 1, y.cell, z.cell + 1); w2 = fz - fy; w3 = fy;
            }
          } else {
            w0 = 128 - fz; q1 = src(x.cell, y.cell, z.cell + 1); w1 = fz - fx;
            q2 = src(x.cell + 1, y.cell, z.cell + 1); w2 = fx - fy; w3 = fy;
          }
        } else if (fx >= fz) {
          w0 = 128 - fy; q1 = src(x.cell, y.cell + 1, z.cell); w1 = fy - fx;
          q2 = src(x.cell + 1, y.cell + 1, z.cell); w2 = fx - fz; w3 = fz;
        } else if (fy >= fz) {
          w0 = 128 - fy; q1 = src(x.cell, y.cell + 1, z.cell); w1 = fy - fz;
          q2 = src(x.cell, y.cell + 1, z.cell + 1); w2 = fz - fx; w3 = fx;
        } else {
          w0 = 128 - fz; q1 = src(x.cell, y.cell, z.cell + 1); w1 = fz - fy;
          q2 = src(x.cell, y.cell + 1, z.cell + 1); w2 = fy - fx; w3 = fx;
        }
        for (std::uint32_t m = 0; m < c; ++m)
          o[m] = static_cast<std::uint8_t>((w0 * p000[m] + w1 * q1[m] + w2 * q2[m] + w3 * p111[m] + 64) / 128);
        if (limit_light_ink) LimitLightInk(o);
      }
}

// Follows the grid's diagonal, where all three coordinates are equal, and takes the last channel
// there. One step along it is n * n + n + 1 nodes, 307 for n = 17. Values between nodes are
// interpolated and truncated.
void BuildGreyCurve(const CmLut& lut, std::int16_t curve[256]) {
  const std::uint32_t n = lut.node_counts[0], c = lut.channels;
  const std::uint8_t* ax = lut.node_values[0];
  auto g = [&](std::uint32_t j) { return lut.data[j * (n * (n + 1) + 1) * c + c - 1]; };
  for (std::uint32_t j = 1; j < n; ++j) {
    const std::int32_t a0 = ax[j - 1], a1 = ax[j];
    // Equal neighbouring nodes span no values and would divide by zero.
    if (a0 >= a1) continue;
    const double g0 = g(j - 1), g1 = g(j);
    for (std::int32_t x = a0; x < a1; ++x)
      curve[x] = static_cast<std::int16_t>(g0 + static_cast<double>(x - a0) * (g1 - g0) / (a1 - a0));
  }
  // The spans leave out their upper end, so the last node is set on its own.
  curve[ax[n - 1]] = g(n - 1);
}

// Stores for each value the node at or below it and the remaining distance to the next one, scaled
// to 255. With nodes 0 and 255 the value 51 gives node 0 and fraction 204. The list must rise from
// 0 to 255: otherwise ax[q - 1] or ax[q] would be read outside it.
void BuildGridNodeTable(const std::uint8_t* ax, std::uint32_t count, GridNode table[256]) {
  std::int32_t node = 0;
  std::uint32_t q = 0;
  for (std::int32_t i = 0; i < 256; ++i) {
    if (q < count && ax[q] == i) {
      table[i] = {static_cast<std::uint8_t>(node), 255};
      ++node;
      ++q;
    } else {
      table[i] = {static_cast<std::uint8_t>(node - 1),
                  static_cast<std::uint8_t>((ax[q] - i) * 255 / (ax[q] - ax[q - 1]))};
    }
  }
}

// Chooses four falling tone limits by depth, colour and resolution. The density h counts for 1-bit
// grey alone, where 250, 350 and 500 are known: 720 x 720 with 350 gives 37, 20, 5, 2. An unknown
// resolution and an unknown density return different codes, and limits stays unwritten.
DWORD SelectToneBandLimits(const HalftoneParams& p, std::int32_t h, std::int32_t limits[4]) {
  const std::int32_t x = p.x_resolution, y = p.y_resolution;
  const bool wide = x == 1440 && y == 720;
  const bool square = x == y, x_double = x == 2 * y, y_double = 2 * x == y;
  auto set = [&](std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    limits[0] = a; limits[1] = b; limits[2] = c; limits[3] = d;
    return CM_OK;
  };
  const bool colour = p.ink_set != 0;
  if (p.bits_per_pixel == 2) {
    if (!colour) {
      if (wide) return set(32, 9, 2, 0);
      if (square || y_double) return set(15, 4, 1, 0);
      return CM_ERR_PARAM;
    }
    if (wide) return set(10, 4, 2, 0);
    if (square) return set(16, 4, 2, 0);
    if (x_double) return set(32, 8, 4, 0);
    if (y_double) return set(111, 8, 2, 0);
    return CM_ERR_PARAM;
  }
  if (colour) {
    if (wide) return set(10, 4, 2, 0);
    if (square) return set(16, 4, 2, 0);
    if (x_double) return set(32, 8, 4, 0);
    return CM_ERR_PARAM;
  }
  static constexpr std::int32_t kGrey[3][3][4] = {
      {{17, 9, 4, 2}, {20, 10, 5, 3}, {52, 20, 8, 4}},
      {{32, 9, 4, 2}, {37, 20, 5, 2}, {55, 22, 8, 3}},
      {{56, 22, 11, 4}, {59, 27, 12, 5}, {60, 32, 14, 7}},
  };
  // The wide test comes first, since 1440 x 720 also counts as x_double.
  int row = wide ? 0 : square ? 1 : x_double ? 2 : -1;
  if (row < 0) return CM_ERR_PARAM;
  int column = h == 250 ? 0 : h == 350 ? 1 : h == 500 ? 2 : -1;
  if (column < 0) return CM_ERR_RESOURCE;
  const auto& l = kGrey[row][column];
  return set(l[0], l[1], l[2], l[3]);
}

// Falls along a parabola from h percent of 255 at tone 0 to g percent at tone 255. With h = 250
// and g = 100 that is 637 down to 255.
void BuildDotValueTable(std::int32_t h, std::int32_t g, std::int32_t values[256]) {
  for (std::int64_t k = 0; k < 256; ++k)
    values[k] = static_cast<std::int32_t>((std::int64_t{g} * 255 + ((std::int64_t{h} - g) * (255 - k) * (255 - k) + 1) / 255) / 100);
}

// Turns each tone into a number of matrix cells, i * cells / d[i], worked out in 200ths so that
// the fraction rounds up from 0.6. For 256 cells and a dot value of 255, tone 128 comes to 25700 /
// 200 = 128.5 and gives 128, while tone 255 gives all 256. With a curve, levels must have 512
// entries.
void BuildLevelTable(const std::int32_t d[256], std::int32_t cells, const std::int16_t* curve, std::uint32_t levels[512]) {
  std::uint32_t* plain = curve ? levels + 256 : levels;
  for (std::int64_t i = 0; i < 256; ++i) {
    // Keeps a dot value of 0 from dividing by zero. The 64-bit index matters too: 255 * 200 *
    // 65536 exceeds 32 bits signed.
    const std::int64_t dot = std::max<std::int64_t>(d[i], 1);
    plain[i] = static_cast<std::uint32_t>(((i * 200 * cells) / dot + 80) / 200);
  }
  if (curve)
    for (int b = 0; b < 256; ++b) levels[b] = plain[std::clamp<std::int32_t>(curve[b], 0, 255)];
}

// Fills the thresholds by tone, from fixed ramps for ink set 3 and otherwise from a ramp scaled by
// the dot values. Outside ink set 3 the entries from 256 on stay 0.
void BuildDiffusionThresholds(const HalftoneParams& p, const std::int32_t v[256], std::int16_t d[512]) {
  std::int32_t t[512] = {};
  if (p.ink_set == 3) {
    t[0] = 64;
    t[1] = 37;
    t[2] = 41;
    for (int i = 0; i < 14; ++i) t[3 + i] = (9 + 3 * i) / 4 + 45;
    if (p.bits_per_pixel != 2 && p.x_resolution == 720 && p.y_resolution == 360) {
      for (int k = 0; k <= 238; ++k) t[17 + k] = (816 + 48 * k - 6144) / 128 + 128;
      for (int k = 256; k < 512; ++k) t[k] = 128;
    } else {
      // Runs from 66 at tone 17 to 199 at tone 255, which the upper half then repeats.
      for (int k = 0; k <= 238; ++k) {
        const std::int32_t x = 421600 + 24800 * k - 496000;
        t[17 + k] = ((x / 110 + 80) / 2) / 200 + 67;
      }
      for (int k = 256; k < 512; ++k) t[k] = t[255];
    }
  } else {
    for (int k = 1; k <= 254; ++k) t[k] = (2 * k + 128) / 3;
    // Replaces nine entries at each end with steeper ramps, 22 to 46 and 209 to 233, which meet
    // the middle ramp's 49 at tone 10 and 206 at tone 245.
    for (int m = 0; m <= 8; ++m) {
      t[1 + m] = 29 * (m + 1) / 10 + 20;
      t[254 - m] = 235 - 29 * (m + 1) / 10;
    }
    for (int k = 1; k <= 254; ++k) {
      // A dot value of 255 leaves the threshold unscaled. The added term then falls from 19 at
      // tone 1 through 0 at tone 128 to -19 at tone 254.
      const std::int64_t scaled = std::int64_t{t[k]} * ((std::int64_t{v[k]} - 255) / 3 + 255) / 255;
      t[k] = static_cast<std::int32_t>(scaled + (2540 - 20 * (k - 1)) / 128);
    }
    t[0] = t[255] = 128;
    if (p.ink_set == 0 && p.bits_per_pixel == 2 && p.x_resolution == 1440 && p.y_resolution == 720) {
      // The order matters, as t[0] is taken from the reduced t[1]: 41 becomes 35, and t[0] becomes
      // 30.
      t[1] = t[1] * 7 / 8;
      t[0] = 6 * t[1] / 7;
    }
  }
  for (int k = 0; k < 512; ++k) d[k] = static_cast<std::int16_t>(std::clamp(t[k], -32768, 32767));
}

// The share of the full range that small dots reach before medium dots join them in DotSizeCurve.
// That function passes 0 when the block names no model, which takes the 0.75 row and not the
// default one.
double SmallDotShare(std::int32_t model, bool colour, bool class_1440) {
  struct Row {
    double c1440, g1440, c720, g720;
  };
  Row row;
  switch (model) {
    case 2: case 11: case 15: row = {0.65, 0.5, 0.5, 0.35}; break;
    case 5: case 13: row = {0.65, 0.75, 0.65, 0.5}; break;
    case 4: row = {0.6, 0.5, 0.4, 0.25}; break;
    case 0: row = {0.75, 0.75, 0.75, 0.75}; break;
    default: row = {0.6, 0.5, 0.5, 0.35}; break;
  }
  if (class_1440) return colour ? row.c1440 : row.g1440;
  return colour ? row.c720 : row.g720;
}

namespace {

// Finds the first record with a tag in a kind-1 extra block; the u16 after the
// tag, or -1 when the chain has no such record.
std::int32_t FindTaggedValue(std::span<const std::uint8_t> block, std::uint16_t tag) {
  std::size_t pos = 0;
  // A record is a 32-bit length followed by that many bytes. Since pos never passes the end, the
  // subtractions cannot wrap; a zero length or a record that overruns the block ends the search.
  while (block.size() - pos >= 4) {
    const std::uint32_t length = platform::load_le32(block.data() + pos);
    if (length == 0) break;
    const std::size_t body = pos + 4;
    if (length > block.size() - body) break;
    if (length >= 4 && platform::load_le16(block.data() + body) == tag)
      return platform::load_le16(block.data() + body + 2);
    pos = body + length;
  }
  return -1;
}

std::int16_t Round(double v) { return static_cast<std::int16_t>(static_cast<std::int64_t>(v + 0.5)); }
// Rounds an exact half down where Round takes it up: parts of 100.5 and 154.5 become 101 and 154,
// not a total of 256.
std::int16_t Truncate499(double v) { return static_cast<std::int16_t>(static_cast<std::int64_t>(v + 0.499)); }

}  // namespace

// Splits each tone into small, medium and large dots in four phases: small alone, medium added,
// small exchanged for medium, then medium for large. For colour with model 0 and no percentage
// these start at records 0, 123, 189 and 262. The array must hold twice levels_per_ink * 256
// records.
DWORD DotSizeCurve(const HalftoneParams& p, std::span<const std::uint8_t> extra, std::int32_t levels_per_ink,
                   DotSplit* records) {
  const bool colour = p.ink_set == 3;
  const bool class_1440 = p.x_resolution == 1440 && p.y_resolution == 720;
  const std::int32_t model = std::max<std::int32_t>(FindTaggedValue(extra, 0xFFFE), 0);
  const double n = levels_per_ink * 256 - 1;
  const double m_top = 255;
  const double p0 = colour ? 1.0 : 65.0 / 203.0;
  const double p1 = SmallDotShare(model, colour, class_1440);
  const double p2 = 0.0, p3 = 1.0, p4 = 1.0;
  // The exchange rates: one large dot counts as much as p5 small or p6 medium ones.
  const double p5 = 203.0 / 65.0, p6 = 203.0 / 104.0;
  double p7 = 1.0;
  if (colour) {
    const std::int32_t v = FindTaggedValue(extra, 101);
    if (v > 0) p7 = 100.0 / v;
  }
  const double k = std::trunc(p7 * n);
  // A percentage so large that K becomes 0 would divide by zero below.
  if (k <= 0) return CM_ERR_RESOURCE;
  const double r = m_top / n, g = p1 * n, e = p3 * n, f = p4 * n, z = p2 * n, h = g / p5;
  const std::int32_t count = static_cast<std::int32_t>(n) + 1;
  // The demand in large dots. It is a straight line for colour; for grey it starts at 65 / 203 of
  // the slope and bends up to the full value.
  auto y_of = [&](std::int32_t i) {
    const double x = std::min(i * p7, n);
    return x * (p0 + (1 - p0) * x / k);
  };
  auto put = [&](std::int32_t i, std::int16_t small, std::int16_t medium, std::int16_t large) {
    // The kernels index tone tables with these parts and their sums; a model
    // pushed outside its range by an odd percentage still stays within 0..255.
    std::int32_t parts[3] = {std::clamp<std::int32_t>(small, 0, 255), std::clamp<std::int32_t>(medium, 0, 255),
                             std::clamp<std::int32_t>(large, 0, 255)};
    // Any excess over 255 comes off the small dots first, then the medium ones.
    std::int32_t excess = parts[0] + parts[1] + parts[2] - 255;
    for (int k = 0; k < 3 && excess > 0; ++k) {
      const std::int32_t cut = std::min(excess, parts[k]);
      parts[k] -= cut;
      excess -= cut;
    }
    small = static_cast<std::int16_t>(parts[0]);
    medium = static_cast<std::int16_t>(parts[1]);
    large = static_cast<std::int16_t>(parts[2]);
    DotSplit d{small, medium, large, static_cast<std::int16_t>(small + medium + large)};
    records[i] = d;
    records[count + i] = d;
  };
  std::int32_t i = 0;
  for (; i < count; ++i) {
    const double s = y_of(i) * p5;
    if (s > g) break;
    put(i, Round(r * s), 0, 0);
  }
  bool to_phase3 = false;
  for (; i < count; ++i) {
    // Small dots stay at g while medium dots carry the rest of the demand, until both together
    // would pass the full range.
    const double m = (y_of(i) - h) * p6;
    if (!(m <= f && g + m <= e)) {
      to_phase3 = m < f;
      break;
    }
    put(i, Round(r * g), Truncate499(r * m), 0);
  }
  if (to_phase3) {
    for (; i < count; ++i) {
      const double m = (y_of(i) - h) * p6;
      // Each unit of d removes p5 small dots and adds p6 medium ones. The demand met stays the
      // same while the total drops by p5 - p6, so this d brings it back to e.
      const double d = (g + m - e) / (p5 - p6);
      const double sm = g - d * p5, md = m + d * p6;
      if (!(sm >= z)) break;
      if (md <= f)
        put(i, Round(r * sm), Truncate499(r * md), 0);
      else
        put(i, Round(r * sm), Truncate499(r * f), Truncate499(r * (md - f) / p6));
    }
  }
  for (; i < count; ++i) {
    double lg = y_of(i) - z / p5, sm = z, md = 0;
    if (lg > n) {
      sm = z - (lg - n) * p5;
      lg = n;
    }
    const double ov = lg + sm - n;
    if (ov > 0) {
      const double t = ov / (p5 - 1);
      lg += t;
      sm -= t * p5;
    } else {
      // Where large dots alone leave room, some are traded for p6 medium dots each until the total
      // reaches n or no large dot is left.
      const double u = std::min(-ov / (p6 - 1), lg);
      lg -= u;
      md = u * p6;
    }
    put(i, Round(r * sm), Truncate499(r * md), Truncate499(r * lg));
  }
  return CM_OK;
}

// Reads three bytes per record, small, medium and large, behind a checked header, and stores each
// record twice, count apart. Grey work passes 256 and so uses the first half of the table.
DWORD ReadDotSplitTable(std::span<const std::uint8_t> r, std::int32_t count, DotSplit* records) {
  static constexpr std::uint8_t kMagic[4] = {0xFB, 0x69, 0xF7, 0xDC};
  if (r.size() < kDotSplitHeaderBytes) return CM_ERR_RESOURCE;
  if (platform::load_le32(r.data()) < 1578 || !std::equal(kMagic, kMagic + 4, r.data() + 4) ||
      platform::load_le32(r.data() + 8) != 0 || platform::load_le16(r.data() + 16) != 3 ||
      platform::load_le16(r.data() + 18) != 512)
    return CM_ERR_RESOURCE;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::size_t at = kDotSplitHeaderBytes + 3 * static_cast<std::size_t>(i);
    if (at + 3 > r.size()) return CM_ERR_RESOURCE;
    const std::int16_t s = r[at], m = r[at + 1], l = r[at + 2];
    const std::int16_t total = static_cast<std::int16_t>(s + m + l);
    // A larger total is refused here, while DotSizeCurve trims its parts instead. Records already
    // written stay, but StepDotSplit marks the context as failed.
    if (total > 255) return CM_ERR_RESOURCE;
    records[i] = records[count + i] = DotSplit{s, m, l, total};
  }
  return CM_OK;
}

}  // namespace inkdither
