// Indexes of the analysis results (95 signed values; levels 0..255, gains
// in 8.8 fixed point).
#pragma once

namespace replaycore::photo {

constexpr int kAnalysisCount = 95;

constexpr int kResultGain = 0;            // 0..3: luminance, red, green, blue
constexpr int kResultOffset = 4;          // 4..7
constexpr int kResultLowLevel = 8;        // 8..11
constexpr int kResultHighLevel = 12;      // 12..15
constexpr int kResultSpread = 16;
constexpr int kResultBrightMean = 20;     // 20..23, mapped
constexpr int kResultZoneLow = 24;        // reference, then zones 1..13
constexpr int kResultZoneHigh = 38;
constexpr int kResultSubject = 52;        // subject brightness; 53..65 zone means
constexpr int kResultGreenMeans = 80;     // 80..83
constexpr int kResultSkyMeans = 84;       // 84..87
constexpr int kResultSkinMeans = 88;      // 88..91
constexpr int kResultSaturation = 92;
constexpr int kResultDetailLevel = 93;
constexpr int kResultDetailRatio = 94;

}  // namespace replaycore::photo
