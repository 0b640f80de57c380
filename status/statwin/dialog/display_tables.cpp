/*
 * Turns status numbers into what the window shows for them, by searching small constant tables and
 * switches. A status first gets its look from LookOfStatus; the look's picture number then goes to
 * FramesOfPicture, which gives the bitmap ids. Nothing here keeps state, and each lookup has a
 * fallback for numbers it does not know.
 */
#include "dialog/display_tables.h"

namespace statwin {

namespace {

struct StatusRow {
  int status;
  StatusLook look;
};
// LookOfStatus takes the first match, so the order is free as long as each status has one row.
// Statuses 7 and 35 have no row and get the fallback look.
constexpr StatusRow kStatuses[] = {
    {0, {2002, 6}},   {1, {3004, 1}},   {2, {3024, 10}},  {3, {3024, 2}},   {4, {3024, 8}},   {5, {3012, 3}},
    {6, {3010, 4}},   {8, {2002, 6}},   {9, {3014, 7}},   {10, {3023, 1}},  {11, {3002, 1}},  {12, {3018, 10}},
    {13, {3018, 10}}, {14, {3006, 7}},  {15, {3014, 7}},  {16, {3025, 7}},  {17, {3001, 1}},  {18, {3007, 1}},
    {19, {3026, 1}},  {20, {3018, 10}}, {21, {3005, 17}}, {22, {3034, 1}},  {23, {3036, 1}},  {24, {3037, 1}},
    {25, {3044, 12}}, {26, {3045, 12}}, {27, {3046, 13}}, {28, {3047, 19}}, {29, {3048, 14}}, {30, {3049, 15}},
    {31, {3050, 16}}, {32, {3008, 11}}, {33, {3042, 18}}, {34, {3043, 3}},  {36, {3058, 17}},
};

// Ink frames in the order they are added, with the ink each stands for.
constexpr struct {
  int ink;
  UINT frame;
} kInkFrames[] = {{0, 528}, {1, 533}, {2, 531}, {4, 532}, {5, 530}, {3, 529}};

struct MediaRow {
  unsigned type;
  UINT text;
};
constexpr MediaRow kMedia[] = {{1, 1562},   {2, 1567},   {257, 1563}, {258, 1565}, {259, 1566},
                               {260, 1564}, {261, 1568}, {262, 1569}, {264, 1571}, {266, 1573},
                               {267, 1574}, {268, 1575}, {271, 1578}, {272, 1581}};

}  // namespace

StatusLook LookOfStatus(int status) {
  for (const StatusRow& row : kStatuses)
    if (row.status == status) return row.look;
  return {10000, 7};
}

bool IsInkPicture(int picture) { return picture == 2 || picture == 8 || picture == 10; }

std::vector<UINT> FramesOfPicture(int picture, WORD ink_flags) {
  switch (picture) {
    case 1:
    case 9: return {510};
    case 3: return {534, 535};
    case 6: return {516, 517};
    case 7:
    case 17: return {559, 560};
    case 11: return {521, 522};
    case 12: return {549, 550};
    case 13: return {544, 545};
    case 14:
    case 15: return {539, 540, 541};
    case 16: return {557, 558};
    case 18: return {561};
    case 19: return {554, 555, 556};
    default: break;
  }
  if (!IsInkPicture(picture)) return {10000};
  std::vector<UINT> frames = {526, 527};
  const std::size_t base = frames.size();
  // Ink n is chosen by bit n or bit n + 6. Flags 0x0108 hold bit 3 (ink 3) and bit 8 (ink 2) and
  // give 526, 527, 531, 529, in the order of the table. Bit 0x1000 skips this choice.
  if (!(ink_flags & 0x1000))
    for (const auto& ink : kInkFrames)
      if (ink_flags & ((1u << ink.ink) | (1u << (6 + ink.ink)))) frames.push_back(ink.frame);
  // No ink was chosen, as with flags 0 or with 0x1000 set: the six ink frames are added, eight
  // frames together.
  if (frames.size() == base)
    for (const auto& ink : kInkFrames) frames.push_back(ink.frame);
  return frames;
}

int HelpKindOfStatus(int status) {
  switch (status) {
    case 2:
    case 3:
    case 4:
    case 12:
    case 13:
    case 20: return 1;
    case 6: return 2;
    default: return 0;
  }
}

int InkKindOfStatus(int status) {
  switch (status) {
    case 2:
    case 20: return 0;
    case 3:
    case 12: return 1;
    case 4:
    case 13: return 2;
    default: return -1;
  }
}

UINT MediaTypeString(unsigned media_type) {
  // 0x10101 is cut to 0x101, which is 257 and gives 1563.
  const unsigned type = media_type & 0xFFFF;
  for (const MediaRow& row : kMedia)
    if (row.type == type) return row.text;
  return 1561;
}

}  // namespace statwin
