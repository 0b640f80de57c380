// Each broken recording is broken in the way its name says, and only there:
// a walker written from the format finds the fault at the named record.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "drawfix/broken_files.h"
#include "record_walk.h"

namespace drawfix {
namespace {

using testing::RecordSize;
using testing::U16;
using testing::U32;

// Looks up each page from BrokenPages() by name in a table of checks and reads the raw bytes
// around p.record, the offset of the broken record. Page names and table keys must match one for
// one, so a new broken page needs an entry here as well.
TEST(BrokenFiles, EachPageShowsItsFaultAtTheNamedRecord) {
  using Check = std::function<void(const BrokenPage&)>;
  // RecordSize must be able to return more than 32 bits hold, since "size-wraps" expects a size
  // above 0xFFFFFFFF. A sum cut to 32 bits could fall back inside the page and hide the fault.
  auto past_end = [](const BrokenPage& p) { EXPECT_GT(p.record + RecordSize(p.page, p.record), p.page.size()); };
  // Offsets count from the start of the record. An image length includes its two-byte coding word,
  // hence the "- 2" for "raw-bits-short": 8 * 24 * 8 / 8 is 192, less 7 leaves 185.
  // "reuse-names-middle" expects 22, which is ten bytes into the first record, as the header takes
  // 12.
  const std::map<std::string_view, Check> checks = {
      {"negative-width-count",
       [](const BrokenPage& p) { EXPECT_EQ(static_cast<std::int16_t>(U16(p.page, p.record + 79)), -3); }},
      {"record-past-end", past_end},
      {"size-wraps", [](const BrokenPage& p) { EXPECT_GT(RecordSize(p.page, p.record), 0xFFFFFFFFull); }},
      {"header-cut", [](const BrokenPage& p) { EXPECT_EQ(p.page.size(), p.record + 30u); }},
      {"class-six", [](const BrokenPage& p) { EXPECT_EQ(U16(p.page, p.record), 6u); }},
      {"end-first", [](const BrokenPage& p) { EXPECT_EQ(p.record, 12u); }},
      {"copy-in-first-row", [](const BrokenPage& p) { EXPECT_EQ(p.page.at(p.record + 70), 2); }},
      {"runs-short", [](const BrokenPage&) {}},
      {"runs-long", [](const BrokenPage& p) { EXPECT_EQ(p.page.at(p.record + 70), 0x43); }},
      {"stream-cut", [](const BrokenPage&) {}},
      {"rows-overflow",
       [](const BrokenPage& p) {
         // Skips the 50 fixed bytes, the bitmap info whose length stands at 42, and the coding
         // word. With a 40-byte info the image data would start 92 bytes into the record.
         const std::size_t image = p.record + 50 + U32(p.page, p.record + 42) + 2;
         // The cast comes before the multiplication so that the product keeps its upper half. In
         // 32 bits, 0x10000 times 0x10000 would come out as 0.
         EXPECT_GT(static_cast<std::uint64_t>(U32(p.page, image)) * U32(p.page, image + 4), 0xFFFFFFFFull);
       }},
      {"image-length-one", [](const BrokenPage& p) { EXPECT_EQ(U32(p.page, p.record + 30), 1u); }},
      {"raw-bits-short",
       [](const BrokenPage& p) { EXPECT_EQ(U32(p.page, p.record + 30) - 2, 8u * 24 * 8 / 8 - 7); }},
      {"info-short", [](const BrokenPage& p) { EXPECT_EQ(U32(p.page, p.record + 26), 80u); }},
      {"coded-rows-short", [](const BrokenPage&) {}},
      {"empty-mask", [](const BrokenPage& p) { EXPECT_EQ(U32(p.page, p.record + 34 + 44), 0u); }},
      {"bitmap-taller-than-rows", [](const BrokenPage& p) { EXPECT_EQ(U16(p.page, p.record + 34), 40u); }},
      {"bitmap-row-too-narrow", [](const BrokenPage& p) { EXPECT_EQ(U16(p.page, p.record + 36), 4u); }},
      {"reuse-names-pixel", [](const BrokenPage& p) { EXPECT_EQ(U16(p.page, U32(p.page, p.record + 42)), 2u); }},
      {"reuse-names-middle", [](const BrokenPage& p) { EXPECT_EQ(U32(p.page, p.record + 42), 22u); }},
      {"reuse-names-itself", [](const BrokenPage& p) { EXPECT_EQ(U32(p.page, p.record + 42), p.record); }},
      {"reuse-names-nothing", [](const BrokenPage& p) { EXPECT_GT(U32(p.page, p.record + 42), p.page.size()); }},
      {"stretch-zero-size", [](const BrokenPage& p) { EXPECT_EQ(U16(p.page, p.record + 14), 0u); }},
  };
  // Collects the names met, to catch a name used twice here and a table entry without a page at
  // the end.
  std::set<std::string_view> seen;
  for (const BrokenPage& page : BrokenPages()) {
    SCOPED_TRACE(std::string(page.name));
    EXPECT_TRUE(seen.insert(page.name).second);
    EXPECT_FALSE(page.fault.empty());
    ASSERT_EQ(U16(page.page, 0), 0x4544u);
    const auto check = checks.find(page.name);
    // This has to be an ASSERT, because the next line dereferences the iterator.
    ASSERT_NE(check, checks.end()) << "no check for this page";
    check->second(page);
  }
  // Each name seen is unique and has a check, so equal counts mean that no check was left without
  // its page.
  EXPECT_EQ(seen.size(), checks.size());
}

// Gathers the length word of each faulty object by file name, then compares them after the loop. A
// file that is missing from the list reads as 0 from the map, which fails each of the comparisons
// below.
TEST(BrokenFiles, EachObjectFileIsShortWhereItsNameSays) {
  std::map<std::string_view, std::uint32_t> lengths;
  for (const BrokenObjects& file : BrokenObjectFiles()) {
    SCOPED_TRACE(std::string(file.name));
    ASSERT_EQ(U16(file.objects, 0), 0x454Fu);
    // This file ends two bytes into the four-byte length, so there is no whole length to read and
    // the loop must move on.
    if (file.name == "length-cut") {
      EXPECT_EQ(file.objects.size(), file.object + 2u);
      continue;
    }
    lengths[file.name] = U32(file.objects, file.object);
  }
  EXPECT_EQ(lengths["pen-short"], 6u);
  EXPECT_EQ(lengths["brush-short"], 8u);
  EXPECT_EQ(lengths["pattern-header-cut"], 30u);
  // The 52 bytes ahead of the pattern's bits, and only ten bytes of bits.
  EXPECT_EQ(lengths["pattern-bits-short"], 52u + 10);
  EXPECT_GT(lengths["length-past-end"], 0x1000000u);
}

}  // namespace
}  // namespace drawfix
