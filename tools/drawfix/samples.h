// Built-in recorded jobs: a page with every record kind, the demo page and
// the A4 720 dpi bench page, each with its draw-object file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drawfix/draw_command_writer.h"

namespace drawfix {

struct RecordedJob {
  Bytes page;     // draw-command file
  Bytes objects;  // draw-object file
};

// The text record that draws `string` at (x, y) in the recorded font (the
// console font, each pixel `scale` x `scale` dots; see recorded_font.h).
Text TextLine(std::int16_t x, std::int16_t y, std::string string, Rect16 clip, unsigned scale = 1);

RecordedJob EveryKindJob();
// The demo page, laid out over the printable area of an A4 sheet at 360 dpi:
// a title, photographs, text, colour and grey swatches, patterns and hatches,
// rules and a ruled frame.
RecordedJob DemoJob();
// Page of 5953 × 8419 pixels: a 2000 × 3000 24-bit photo stretched over the
// whole page (4/0) and again into a frame (4/1), text lines and fills.
RecordedJob BenchPageJob();

// A page with photographs for photo enhancement, laid out over an A4 sheet at
// 360 dpi with a title, captions and a ruled frame apart from them: a 960 ×
// 720 photograph recorded as three 1:1 bands of 240 rows (`banded`) or as one
// bitmap; a 300 × 225 photograph stretched five times (a 72-dpi picture on a
// 360-dpi page), and again (4/1) at 1.2 times its size as a thumbnail and
// across the page's width. kPhotoRects lists the photographs' rectangles, in
// that order; kPhotoPageCorner is the top-left corner of the page's first ink
// (its frame).
RecordedJob PhotoPageJob(bool banded);
struct PhotoRect {
  int left, top, right, bottom;
};
inline constexpr PhotoRect kPhotoRects[] = {
    {160, 440, 1120, 1160}, {1220, 440, 2720, 1565}, {160, 1260, 520, 1530}, {160, 1660, 2720, 3580}};
inline constexpr struct {
  int x, y;
} kPhotoPageCorner{40, 40};

// The photograph of PhotoDib(160, 120, 17) recorded four ways: 1:1 top-down
// at (40, 40), as 16-bit (565) and 32-bit bit-field pixels at (240, 40) and
// (440, 40), and stretched three times and mirrored left to right into
// (40, 200)-(520, 560).
RecordedJob PhotoVariantsJob();

// An A4 720-dpi page with a 1600 × 1200 photograph recorded as 8 bands of
// 150 rows at (400, 400), text lines and a fill below it (for benchmarks).
RecordedJob PhotoBenchPageJob();

// A page whose every colour is a grey (red = green = blue): fills, a hatched
// figure, a pixel rule, a 24-bit grey picture stretched, and text, so that a
// colour rendering and a grey one show the same levels.
RecordedJob GreyPageJob();

// A page for photo enhancement with one sound photograph (kBrokenPhotoPage's
// first rectangle, a 1:1 bitmap) and photographs each recorded wrong in one
// way the photo layer must notice and leave as recorded: the page is a valid
// recording that replays, and with enhancement on only the sound photograph
// changes.
RecordedJob BrokenPhotoPageJob();
struct NamedPhotoRect {
  const char* what;
  PhotoRect rect;
};
inline constexpr NamedPhotoRect kBrokenPhotoPage[] = {
    {"a sound photograph", {40, 40, 280, 220}},
    {"a source rectangle reaching past the bitmap's right edge", {320, 40, 450, 115}},
    {"a source rectangle starting left of the bitmap", {480, 40, 580, 115}},
    {"a negative source width", {620, 40, 720, 115}},
    {"a source height of 0", {760, 40, 860, 115}},
    {"a destination width of 0", {900, 40, 1000, 115}},
    {"pixels for fewer rows than the header gives", {320, 160, 420, 235}},
    {"no pixels at all", {460, 160, 560, 235}},
    {"run-length compression on a 24-bit header", {600, 160, 700, 235}},
    {"scan lines past the bitmap's rows", {740, 160, 840, 250}},
    {"a clip beside where the bitmap is placed", {880, 160, 980, 235}},
};

// "every-kind", "demo", "bench-page", "photo", "photo-whole", "photo-broken"
std::vector<std::string_view> SampleNames();
std::optional<RecordedJob> Sample(std::string_view name);

}  // namespace drawfix
