/*
 * Turns a run of red, green and blue samples into luminance, saturation, difference from the
 * preceding luminance and memory colour, and adds up how many samples pass each threshold. The
 * work is done one, eight or sixteen samples at a time, and the three ways have to agree on every
 * rule. The scalar way reads the luminance tables, while the vector ways have fixed weights built
 * in and so serve only tables that hold those weights. The entry points choose the way, zero the
 * tail of the run and pass `previous` along, which links one run of a row to the next.
 */
#include "sample_values.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "analysis_statistics.h"
#include "fast_colour.h"
#include "pex_records.h"

namespace replaycore::photo {
namespace {

// The memory colour of one sample, as the collectors' rules say.
std::uint8_t MemoryColourOf(std::int32_t colour_type, int r, int g, int b, int y, int saturation) {
  // The cheap saturation and luminance tests come first, so that the hue is worked out only for
  // samples that could still join a set whose bit is on in `colour_type`.
  const bool skin_candidate = (colour_type & kColourSkin) && saturation > 16 && saturation < 128 && y >= 161;
  const bool sky_candidate = (colour_type & kColourSky) && saturation > 32 && y >= 129;
  const bool green_candidate = (colour_type & kColourGreen) && saturation > 32 && y >= 33;
  if (!skin_candidate && !sky_candidate && !green_candidate) return kNoMemoryColour;
  const int high = std::max(r, std::max(g, b)), low = std::min(r, std::min(g, b));
  const int hue = HueOf(r, g, b, high, low);
  // Skin spans the point where the hue wraps, so its test is an "or": 350 and 20 both pass. The
  // three hue ranges do not overlap, so a sample fits at most one set.
  if (skin_candidate && (hue > 344 || hue <= 45)) return kSkinSet;
  if (sky_candidate && hue >= 180 && hue <= 240) return kSkySet;
  if (green_candidate && hue >= 60 && hue <= 120) return kGreenSet;
  return kNoMemoryColour;
}

// Handles any weights, since it reads them from the tables, whose entries are scaled by 128. It
// defines the results that the vector versions must reproduce, so a changed threshold here has to
// change there too.
void WorkOutOneByOne(SampleRun& run, std::int32_t count, bool row_start, int& previous,
                     const LuminanceTables& luminance, std::int32_t colour_type, RunCounts& counts) {
  for (std::int32_t i = 0; i < count; ++i) {
    const int r = run.red[i], g = run.green[i], b = run.blue[i];
    const int y = static_cast<int>((luminance.red[r] + luminance.green[g] + luminance.blue[b]) >> 7);
    const int saturation = SaturationOf(std::max(r, std::max(g, b)), std::min(r, std::min(g, b)));
    // A row's first sample has no neighbour and gets 15, which passes both difference tests below
    // (above 4 and above 2). At the start of a later run of the same row, `previous` still holds
    // the last luminance of the run before.
    const int difference = i == 0 && row_start ? 15 : y > previous ? y - previous : previous - y;
    previous = y;
    run.luminance[i] = static_cast<std::uint8_t>(y);
    run.difference[i] = static_cast<std::uint8_t>(difference);
    run.saturation[i] = static_cast<std::int16_t>(saturation);
    run.memory_colour[i] = colour_type ? MemoryColourOf(colour_type, r, g, b, y, saturation) : kNoMemoryColour;
    // Black and white samples are left out of the counts, but their values are already stored and
    // `previous` is updated, so the next sample is still compared with them.
    if (y == 0 || y == 255) continue;
    ++counts.all;
    counts.saturated += saturation > 64 && y >= 33;
    counts.bright += y >= 129 && saturation < 32;
    counts.detailed += difference > 4;
    counts.distinct += difference > 2;
  }
}

#if defined(__SSE2__)

// floor(numerator / divisor) in eight 16-bit lanes, numerator below 2^16 and
// divisor 1..510, with the quotient at most 256: the float division's
// rounding (below 2^-16) never reaches the next integer, at least 1/510 away.
inline __m128i FloorQuotient(__m128i numerator, __m128i divisor) {
  // Interleaving with zero widens the lanes as unsigned numbers, which matters because a numerator
  // can reach 255 * 256 = 65280, negative if read as a signed 16-bit value.
  const __m128i zero = _mm_setzero_si128();
  const __m128 low = _mm_div_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(numerator, zero)),
                                _mm_cvtepi32_ps(_mm_unpacklo_epi16(divisor, zero)));
  const __m128 high = _mm_div_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(numerator, zero)),
                                 _mm_cvtepi32_ps(_mm_unpackhi_epi16(divisor, zero)));
  // The conversion cuts toward zero, which is the floor for these non-negative quotients: 15360 /
  // 130 = 118.15 becomes 118. The signed pack leaves them unchanged, since 256 is far below 32767.
  return _mm_packs_epi32(_mm_cvttps_epi32(low), _mm_cvttps_epi32(high));
}

// Chooses bit by bit, so each mask lane must be all ones or all zeros, as the comparisons produce.
inline __m128i Select(__m128i mask, __m128i if_set, __m128i otherwise) {
  return _mm_or_si128(_mm_and_si128(mask, if_set), _mm_andnot_si128(mask, otherwise));
}

// lower <= v <= upper, lane by lane.
inline __m128i Within(__m128i v, int lower, int upper) {
  // SSE2 compares only strictly, so the lanes outside the range are found and then inverted, which
  // keeps both bounds inside.
  return _mm_andnot_si128(_mm_or_si128(_mm_cmplt_epi16(v, _mm_set1_epi16(static_cast<std::int16_t>(lower))),
                                       _mm_cmpgt_epi16(v, _mm_set1_epi16(static_cast<std::int16_t>(upper)))),
                          _mm_set1_epi16(-1));
}

// A lane mask that is all ones when `wanted` is true.
inline __m128i Wanted(bool wanted) { return _mm_set1_epi16(wanted ? -1 : 0); }

// Eight samples at a time. The hue is compared before its scaling to
// degrees: with l the hue in sixths of 256 (-256..1280, negative only with
// red highest), hue = (60 l + 92160) >> 8 for l < 0, else (60 l) >> 8, so
// hue > 344 or hue <= 45 is -64 <= l <= 196, 180..240 is 768 <= l <= 1028
// and 60..120 is 256 <= l <= 516.
// The sum of eight 16-bit lanes.
inline int SumOfLanes(__m128i lanes) {
  // Each step folds the upper half of what is left onto the lower half, until lane 0 holds the
  // total. The other lanes keep partial sums, hence the final mask. The total is taken modulo
  // 65536, so the lanes together must count fewer samples than that.
  lanes = _mm_add_epi16(lanes, _mm_srli_si128(lanes, 8));
  lanes = _mm_add_epi16(lanes, _mm_srli_si128(lanes, 4));
  lanes = _mm_add_epi16(lanes, _mm_srli_si128(lanes, 2));
  return _mm_cvtsi128_si32(lanes) & 0xFFFF;
}

// Reads and writes whole blocks of eight, so the arrays need room up to the next multiple of eight
// and the inputs past `count` must already be zero. `count` must be at least 1, because the last
// luminance is read back at the end.
void WorkOutEightAtATime(SampleRun& run, std::int32_t count, bool row_start, int& previous, std::int32_t colour_type,
                         RunCounts& counts) {
  const __m128i zero = _mm_setzero_si128();
  // The masked bit passes through bool, so a flag of whatever value becomes a full lane mask.
  const __m128i skin_wanted = Wanted(colour_type & kColourSkin);
  const __m128i sky_wanted = Wanted(colour_type & kColourSky);
  const __m128i green_wanted = Wanted(colour_type & kColourGreen);
  // The luminance before each lane's, in lane 0 for the first.
  __m128i carried = _mm_cvtsi32_si128(previous);
  // Each lane counts its own samples (a set mask lane is -1): at most
  // kSampleRun / 8 each.
  __m128i all = zero, saturated = zero, bright = zero, detailed = zero, distinct = zero;
  for (std::int32_t i = 0; i < count; i += 8) {
    // Bytes are widened to 16 bits, which leaves room for the products and for signed differences
    // between channels.
    const __m128i r = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(run.red + i)), zero);
    const __m128i g = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(run.green + i)), zero);
    const __m128i b = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(run.blue + i)), zero);
    // The weights add up to 128, so the shift by 7 yields an average in 0..255. For (220, 180,
    // 160) the sum is 8360 + 13680 + 2240 = 24280, and the luminance is 189.
    __m128i weighted = _mm_add_epi16(_mm_mullo_epi16(r, _mm_set1_epi16(38)), _mm_mullo_epi16(g, _mm_set1_epi16(76)));
    weighted = _mm_add_epi16(weighted, _mm_mullo_epi16(b, _mm_set1_epi16(14)));  // at most 32640
    const __m128i y = _mm_srli_epi16(weighted, 7);
    const __m128i high = _mm_max_epi16(_mm_max_epi16(r, g), b);
    const __m128i low = _mm_min_epi16(_mm_min_epi16(r, g), b);
    const __m128i spread = _mm_sub_epi16(high, low);
    const __m128i sum = _mm_add_epi16(high, low);
    // The divisor is the sum of the highest and lowest channel in the dark half and its distance
    // from 510 in the light half. For (220, 180, 160) the sum is 380, so the divisor is 130.
    __m128i divisor = Select(_mm_cmplt_epi16(sum, _mm_set1_epi16(256)), sum, _mm_sub_epi16(_mm_set1_epi16(510), sum));
    // A grey has saturation 0 whatever the divisor (0 for black and white).
    divisor = _mm_max_epi16(divisor, _mm_set1_epi16(1));
    // With a spread of 60 and a divisor of 130 this gives 15360 / 130, cut to 118. A full spread
    // reaches 256, one more than a byte holds, so saturation is kept in 16 bits.
    const __m128i saturation = FloorQuotient(_mm_slli_epi16(spread, 8), divisor);
    // Shifting by one lane puts each sample's predecessor beside it and leaves lane 0 empty for
    // `carried`. The larger minus the smaller is the absolute difference.
    __m128i difference = _mm_sub_epi16(_mm_max_epi16(y, _mm_or_si128(_mm_slli_si128(y, 2), carried)),
                                       _mm_min_epi16(y, _mm_or_si128(_mm_slli_si128(y, 2), carried)));
    // Same value as in the scalar version for a sample without a neighbour; later blocks and later
    // runs of the row keep their real difference.
    if (i == 0 && row_start) difference = _mm_insert_epi16(difference, 15, 0);
    // Moves the last lane down to lane 0, where the next block expects its predecessor.
    carried = _mm_srli_si128(y, 14);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(run.luminance + i), _mm_packus_epi16(y, y));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(run.difference + i), _mm_packus_epi16(difference, difference));
    // This aligned store needs `run.saturation` to start on a 16-byte boundary; steps of eight
    // 16-bit values then keep it aligned.
    _mm_store_si128(reinterpret_cast<__m128i*>(run.saturation + i), saturation);
    // The zeros past `count` have luminance 0 and count nowhere.
    const __m128i counted = _mm_andnot_si128(
        _mm_or_si128(_mm_cmpeq_epi16(y, zero), _mm_cmpeq_epi16(y, _mm_set1_epi16(255))), _mm_set1_epi16(-1));
    all = _mm_sub_epi16(all, counted);
    // The comparisons are strict, so "33 or more" is written as "greater than 32". Signed
    // comparison is fine because none of these values exceeds 256.
    saturated = _mm_sub_epi16(saturated, _mm_and_si128(counted, _mm_and_si128(_mm_cmpgt_epi16(saturation, _mm_set1_epi16(64)),
                                                                            _mm_cmpgt_epi16(y, _mm_set1_epi16(32)))));
    bright = _mm_sub_epi16(bright, _mm_and_si128(counted, _mm_and_si128(_mm_cmpgt_epi16(y, _mm_set1_epi16(128)),
                                                                      _mm_cmplt_epi16(saturation, _mm_set1_epi16(32)))));
    detailed = _mm_sub_epi16(detailed, _mm_and_si128(counted, _mm_cmpgt_epi16(difference, _mm_set1_epi16(4))));
    distinct = _mm_sub_epi16(distinct, _mm_and_si128(counted, _mm_cmpgt_epi16(difference, _mm_set1_epi16(2))));
    // A sample can join a memory colour only with a saturation above 16 and
    // a luminance of 33 or more; most samples of a photograph cannot, and
    // the hue of eight such samples is never needed.
    const __m128i candidate = _mm_and_si128(_mm_cmpgt_epi16(saturation, _mm_set1_epi16(16)),
                                            _mm_cmpgt_epi16(y, _mm_set1_epi16(32)));
    // One candidate among the eight is enough to send the whole block through the hue. Otherwise
    // the empty marker must still be written, because the caller reuses the same run and would
    // find the sets of earlier samples there.
    if (!colour_type || _mm_movemask_epi8(candidate) == 0) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(run.memory_colour + i), _mm_set1_epi8(kNoMemoryColour));
      continue;
    }
    // l: red highest: (g - b) sixths; else green highest: (b - r) + 512;
    // else (r - g) + 1024; each difference x 256 / spread, toward zero.
    const __m128i red_high = _mm_cmpeq_epi16(r, high);
    // Red wins a tie for the highest channel, then green, as the order of the selections requires.
    // When red and blue tie, l is -256 rather than 1280; both stand for hue 300 and lie outside
    // the three ranges.
    const __m128i green_high = _mm_andnot_si128(red_high, _mm_cmpeq_epi16(g, high));
    const __m128i channel_difference = Select(red_high, _mm_sub_epi16(g, b),
                                      Select(green_high, _mm_sub_epi16(b, r), _mm_sub_epi16(r, g)));
    const __m128i offset = Select(red_high, zero, Select(green_high, _mm_set1_epi16(512), _mm_set1_epi16(1024)));
    const __m128i negative = _mm_cmplt_epi16(channel_difference, zero);
    const __m128i magnitude = Select(negative, _mm_sub_epi16(zero, channel_difference), channel_difference);
    // The quotient is taken of the magnitude and the sign put back afterwards, because
    // FloorQuotient reads its lanes as unsigned. The minimum divisor of 1 is for greys that share
    // a block with a candidate: their magnitude is 0, so l becomes 0, and their saturation of 0
    // keeps them out of the sets.
    const __m128i sixths = FloorQuotient(_mm_slli_epi16(magnitude, 8), _mm_max_epi16(spread, _mm_set1_epi16(1)));
    // For (220, 180, 160) red is highest: 20 * 256 / 60 is 85, so l = 85, a hue of 19, which is in
    // the skin range.
    const __m128i l = _mm_add_epi16(Select(negative, _mm_sub_epi16(zero, sixths), sixths), offset);

    // The bounds restate the scalar test: 17..127 for a saturation above 16 and below 128, and
    // above 160 for a luminance of 161 or more.
    const __m128i skin = _mm_and_si128(
        _mm_and_si128(skin_wanted, Within(saturation, 17, 127)),
        _mm_and_si128(_mm_cmpgt_epi16(y, _mm_set1_epi16(160)), Within(l, -64, 196)));
    const __m128i sky = _mm_and_si128(
        _mm_and_si128(sky_wanted, _mm_cmpgt_epi16(saturation, _mm_set1_epi16(32))),
        _mm_and_si128(_mm_cmpgt_epi16(y, _mm_set1_epi16(128)), Within(l, 768, 1028)));
    const __m128i green = _mm_and_si128(
        _mm_and_si128(green_wanted, _mm_cmpgt_epi16(saturation, _mm_set1_epi16(32))),
        _mm_and_si128(_mm_cmpgt_epi16(y, _mm_set1_epi16(32)), Within(l, 256, 516)));
    // Starts from "no set" and overlays the sets in reverse order, so a later line would win; skin
    // is last because MemoryColourOf tests it first.
    __m128i set = _mm_set1_epi16(kNoMemoryColour);
    set = Select(green, _mm_set1_epi16(kGreenSet), set);
    set = Select(sky, _mm_set1_epi16(kSkySet), set);
    set = Select(skin, _mm_set1_epi16(kSkinSet), set);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(run.memory_colour + i), _mm_packus_epi16(set, set));
  }
  // Read from the stored values and not from `carried`, which may come from the zero padding: with
  // 20 samples the last block ends at index 23, while the true last luminance is at 19.
  previous = run.luminance[count - 1];
  counts.all += SumOfLanes(all);
  counts.saturated += SumOfLanes(saturated);
  counts.bright += SumOfLanes(bright);
  counts.detailed += SumOfLanes(detailed);
  counts.distinct += SumOfLanes(distinct);
}

#endif

#if defined(__x86_64__)

// The same work sixteen samples at a time, for processors with AVX2.
#define INKHOST_AVX2 __attribute__((target("avx2")))

// The blend looks at the top bit of each byte, so whole-lane masks choose both bytes of a lane
// together.
INKHOST_AVX2 inline __m256i Select16(__m256i mask, __m256i if_set, __m256i otherwise) {
  return _mm256_blendv_epi8(otherwise, if_set, mask);
}

// AVX2 has "greater than" but no "less than" for these lanes, so the lower bound is tested with
// its operands swapped.
INKHOST_AVX2 inline __m256i Within16(__m256i v, int lower, int upper) {
  return _mm256_andnot_si256(
      _mm256_or_si256(_mm256_cmpgt_epi16(_mm256_set1_epi16(static_cast<std::int16_t>(lower)), v),
                      _mm256_cmpgt_epi16(v, _mm256_set1_epi16(static_cast<std::int16_t>(upper)))),
      _mm256_set1_epi16(-1));
}

// Works under the same limits as FloorQuotient. Each half of eight lanes is widened to 32 bits and
// divided separately.
INKHOST_AVX2 inline __m256i FloorQuotient16(__m256i numerator, __m256i divisor) {
  const __m256 low = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(numerator))),
                                   _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(divisor))));
  const __m256 high = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(numerator, 1))),
                                    _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(divisor, 1))));
  // The pack works within each half: put the quarters back in order.
  return _mm256_permute4x64_epi64(_mm256_packs_epi32(_mm256_cvttps_epi32(low), _mm256_cvttps_epi32(high)), 0xD8);
}

// Sixteen lanes of 0..255 as sixteen bytes, in order.
INKHOST_AVX2 inline __m128i BytesOf16(__m256i lanes) {
  // The pack repeats each half's eight bytes within that half; the permutation then brings
  // quarters 0 and 2 together in the lower 128 bits.
  return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi16(lanes, lanes), 0x08));
}

INKHOST_AVX2 inline int SumOf16(__m256i lanes) {
  // Adding the halves first leaves eight lanes for SumOfLanes, with the same limit of 65535 on the
  // total.
  return SumOfLanes(_mm_add_epi16(_mm256_castsi256_si128(lanes), _mm256_extracti128_si256(lanes, 1)));
}

// Follows the eight-lane version step by step and must give identical results. The target
// attribute lets it be built without enabling AVX2 for the whole program, so it may run only where
// ProcessorHas has confirmed AVX2. Its arrays need room up to the next multiple of sixteen, with
// zeroed inputs past `count`.
INKHOST_AVX2 void WorkOutSixteenAtATime(SampleRun& run, std::int32_t count, bool row_start, int& previous,
                                        std::int32_t colour_type, RunCounts& counts) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i skin_wanted = _mm256_set1_epi16((colour_type & kColourSkin) ? -1 : 0);
  const __m256i sky_wanted = _mm256_set1_epi16((colour_type & kColourSky) ? -1 : 0);
  const __m256i green_wanted = _mm256_set1_epi16((colour_type & kColourGreen) ? -1 : 0);
  // Only lane 0 holds a value; the rest must be zero because `carried` is combined by "or" with
  // the shifted luminances.
  __m256i carried = _mm256_setr_m128i(_mm_cvtsi32_si128(previous), _mm_setzero_si128());
  __m256i all = zero, saturated = zero, bright = zero, detailed = zero, distinct = zero;
  for (std::int32_t i = 0; i < count; i += 16) {
    // These loads are aligned, so each channel array has to start on a 16-byte boundary.
    const __m256i r = _mm256_cvtepu8_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(run.red + i)));
    const __m256i g = _mm256_cvtepu8_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(run.green + i)));
    const __m256i b = _mm256_cvtepu8_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(run.blue + i)));
    __m256i weighted =
        _mm256_add_epi16(_mm256_mullo_epi16(r, _mm256_set1_epi16(38)), _mm256_mullo_epi16(g, _mm256_set1_epi16(76)));
    weighted = _mm256_add_epi16(weighted, _mm256_mullo_epi16(b, _mm256_set1_epi16(14)));
    const __m256i y = _mm256_srli_epi16(weighted, 7);
    const __m256i high = _mm256_max_epi16(_mm256_max_epi16(r, g), b);
    const __m256i low = _mm256_min_epi16(_mm256_min_epi16(r, g), b);
    const __m256i spread = _mm256_sub_epi16(high, low);
    const __m256i sum = _mm256_add_epi16(high, low);
    __m256i divisor = Select16(_mm256_cmpgt_epi16(_mm256_set1_epi16(256), sum), sum,
                               _mm256_sub_epi16(_mm256_set1_epi16(510), sum));
    divisor = _mm256_max_epi16(divisor, _mm256_set1_epi16(1));
    const __m256i saturation = FloorQuotient16(_mm256_slli_epi16(spread, 8), divisor);
    // Each lane's predecessor: the lanes move up by one across the halves.
    const __m256i before =
        _mm256_or_si256(_mm256_alignr_epi8(y, _mm256_permute2x128_si256(y, y, 0x08), 14), carried);
    // A plain byte shift would stay within each 128-bit half and lose lane 7's value, which lane 8
    // needs. The cleared lower half in the permutation leaves lane 0 zero, ready for `carried`.
    __m256i difference = _mm256_sub_epi16(_mm256_max_epi16(y, before), _mm256_min_epi16(y, before));
    if (i == 0 && row_start) difference = _mm256_insert_epi16(difference, 15, 0);
    // Lane 15 sits at the top of the upper half, so that half is extracted before its last lane is
    // moved down to lane 0.
    carried = _mm256_setr_m128i(_mm_srli_si128(_mm256_extracti128_si256(y, 1), 14), _mm_setzero_si128());
    _mm_store_si128(reinterpret_cast<__m128i*>(run.luminance + i), BytesOf16(y));
    _mm_store_si128(reinterpret_cast<__m128i*>(run.difference + i), BytesOf16(difference));
    // Thirty-two bytes are written here, and the unaligned form asks for no 32-byte boundary.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(run.saturation + i), saturation);
    const __m256i counted = _mm256_andnot_si256(
        _mm256_or_si256(_mm256_cmpeq_epi16(y, zero), _mm256_cmpeq_epi16(y, _mm256_set1_epi16(255))),
        _mm256_set1_epi16(-1));
    all = _mm256_sub_epi16(all, counted);
    saturated = _mm256_sub_epi16(
        saturated, _mm256_and_si256(counted, _mm256_and_si256(_mm256_cmpgt_epi16(saturation, _mm256_set1_epi16(64)),
                                                              _mm256_cmpgt_epi16(y, _mm256_set1_epi16(32)))));
    bright = _mm256_sub_epi16(
        bright, _mm256_and_si256(counted, _mm256_and_si256(_mm256_cmpgt_epi16(y, _mm256_set1_epi16(128)),
                                                           _mm256_cmpgt_epi16(_mm256_set1_epi16(32), saturation))));
    detailed = _mm256_sub_epi16(detailed, _mm256_and_si256(counted, _mm256_cmpgt_epi16(difference, _mm256_set1_epi16(4))));
    distinct = _mm256_sub_epi16(distinct, _mm256_and_si256(counted, _mm256_cmpgt_epi16(difference, _mm256_set1_epi16(2))));
    const __m256i candidate = _mm256_and_si256(_mm256_cmpgt_epi16(saturation, _mm256_set1_epi16(16)),
                                               _mm256_cmpgt_epi16(y, _mm256_set1_epi16(32)));
    // The hue is skipped only when all sixteen samples fail, and the marker is stored for them as
    // in the eight-lane version.
    if (!colour_type || _mm256_movemask_epi8(candidate) == 0) {
      _mm_store_si128(reinterpret_cast<__m128i*>(run.memory_colour + i), _mm_set1_epi8(kNoMemoryColour));
      continue;
    }
    const __m256i red_high = _mm256_cmpeq_epi16(r, high);
    const __m256i green_high = _mm256_andnot_si256(red_high, _mm256_cmpeq_epi16(g, high));
    const __m256i channel_difference = Select16(red_high, _mm256_sub_epi16(g, b),
                                                Select16(green_high, _mm256_sub_epi16(b, r), _mm256_sub_epi16(r, g)));
    const __m256i offset =
        Select16(red_high, zero, Select16(green_high, _mm256_set1_epi16(512), _mm256_set1_epi16(1024)));
    const __m256i negative = _mm256_cmpgt_epi16(zero, channel_difference);
    // Channel differences lie in -255..255, so the absolute value cannot overflow.
    const __m256i magnitude = _mm256_abs_epi16(channel_difference);
    const __m256i sixths =
        FloorQuotient16(_mm256_slli_epi16(magnitude, 8), _mm256_max_epi16(spread, _mm256_set1_epi16(1)));
    // For (100, 150, 220) blue is highest: 50 * 256 / 120 is 106, negative, so l = 1024 - 106 =
    // 918, a hue of 215, which is in the sky range.
    const __m256i l = _mm256_add_epi16(Select16(negative, _mm256_sub_epi16(zero, sixths), sixths), offset);
    const __m256i skin = _mm256_and_si256(
        _mm256_and_si256(skin_wanted, Within16(saturation, 17, 127)),
        _mm256_and_si256(_mm256_cmpgt_epi16(y, _mm256_set1_epi16(160)), Within16(l, -64, 196)));
    const __m256i sky = _mm256_and_si256(
        _mm256_and_si256(sky_wanted, _mm256_cmpgt_epi16(saturation, _mm256_set1_epi16(32))),
        _mm256_and_si256(_mm256_cmpgt_epi16(y, _mm256_set1_epi16(128)), Within16(l, 768, 1028)));
    const __m256i green = _mm256_and_si256(
        _mm256_and_si256(green_wanted, _mm256_cmpgt_epi16(saturation, _mm256_set1_epi16(32))),
        _mm256_and_si256(_mm256_cmpgt_epi16(y, _mm256_set1_epi16(32)), Within16(l, 256, 516)));
    // The order of the overlays matches the eight-lane version and has to stay the same in both.
    __m256i set = _mm256_set1_epi16(kNoMemoryColour);
    set = Select16(green, _mm256_set1_epi16(kGreenSet), set);
    set = Select16(sky, _mm256_set1_epi16(kSkySet), set);
    set = Select16(skin, _mm256_set1_epi16(kSkinSet), set);
    _mm_store_si128(reinterpret_cast<__m128i*>(run.memory_colour + i), BytesOf16(set));
  }
  // As in the eight-lane version, the padding must not become the next run's predecessor.
  previous = run.luminance[count - 1];
  counts.all += SumOf16(all);
  counts.saturated += SumOf16(saturated);
  counts.bright += SumOf16(bright);
  counts.detailed += SumOf16(detailed);
  counts.distinct += SumOf16(distinct);
}

#undef INKHOST_AVX2
#endif

}  // namespace

// Tells whether a way of working is both compiled in and supported by the processor. Ways left out
// of the build fall to the default and answer false.
bool ProcessorHas(SampleLanes lanes) {
  switch (lanes) {
    case SampleLanes::kOne: return true;
#if defined(__SSE2__)
    // No run-time test is needed: a build with SSE2 enabled already requires it of the processor.
    case SampleLanes::kEight: return true;
#endif
#if defined(__x86_64__)
    case SampleLanes::kSixteen: {
      // The processor is asked on the first call and the answer is kept for later calls.
      static const bool avx2 = __builtin_cpu_supports("avx2");
      return avx2;
    }
#endif
    default: return false;
  }
}

void WorkOutSampleValues(SampleRun& run, std::int32_t count, bool row_start, int& previous,
                         const LuminanceTables& luminance, std::int32_t colour_type, bool standard_weights,
                         RunCounts& counts) {
  // Tables with other weights must take the scalar way, because the vector versions never look at
  // them. Otherwise the widest way available is taken.
  SampleLanes lanes = !standard_weights                       ? SampleLanes::kOne
                      : ProcessorHas(SampleLanes::kSixteen) ? SampleLanes::kSixteen
                      : ProcessorHas(SampleLanes::kEight)   ? SampleLanes::kEight
                                                            : SampleLanes::kOne;
  WorkOutSampleValuesIn(lanes, run, count, row_start, previous, luminance, colour_type, counts);
}

// Runs the way the caller names without asking ProcessorHas or checking the weights, so both are
// the caller's duty. The zero padding goes up to a multiple of sixteen, which suits both vector
// widths: 20 samples are padded through index 31.
void WorkOutSampleValuesIn(SampleLanes lanes, SampleRun& run, std::int32_t count, bool row_start, int& previous,
                           const LuminanceTables& luminance, std::int32_t colour_type, RunCounts& counts) {
  // An empty run leaves `previous` and the counts as they were, and keeps the vector versions from
  // reading index -1.
  if (count <= 0) return;
  // The lanes past `count` work on zeros and are never read.
  for (std::int32_t i = count; i % 16 != 0; ++i) run.red[i] = run.green[i] = run.blue[i] = 0;
#if defined(__x86_64__)
  if (lanes == SampleLanes::kSixteen) return WorkOutSixteenAtATime(run, count, row_start, previous, colour_type, counts);
#endif
#if defined(__SSE2__)
  if (lanes == SampleLanes::kEight) return WorkOutEightAtATime(run, count, row_start, previous, colour_type, counts);
#endif
  // Also reached when the named way is not part of this build, so such a request still gets its
  // values from the tables.
  WorkOutOneByOne(run, count, row_start, previous, luminance, colour_type, counts);
}

}  // namespace replaycore::photo
