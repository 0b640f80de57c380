/*
 * Checks the small building blocks that other code relies on bit for bit: the byte offsets of two
 * Windows records, the rounding of MulDiv, the thread's last error, and the little-endian reader
 * and writer. The tests are independent of each other and need no machine root. Expected values
 * are written out as literals, so a change in layout, rounding or byte order shows up as a plain
 * mismatch.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <thread>

#include "platform/byte_order.h"
#include "platform/last_error.h"
#include "platform/mul_div.h"
#include "platform/records.h"

namespace {

// These records are stored as raw bytes, so compiler padding must not move a field. bfSize follows
// a 2-byte field and has to sit at 2, where natural alignment would put it at 4. Likewise the 32
// bytes of dmFormName at 70 must end exactly at dmLogPixels, 102.
TEST(Records, FileLayoutsKeepTheirOffsets) {
  EXPECT_EQ(offsetof(BITMAPFILEHEADER, bfSize), 2u);
  EXPECT_EQ(offsetof(BITMAPFILEHEADER, bfOffBits), 10u);
  EXPECT_EQ(offsetof(DEVMODEA, dmFields), 40u);
  EXPECT_EQ(offsetof(DEVMODEA, dmOrientation), 44u);
  EXPECT_EQ(offsetof(DEVMODEA, dmColor), 60u);
  EXPECT_EQ(offsetof(DEVMODEA, dmFormName), 70u);
  EXPECT_EQ(offsetof(DEVMODEA, dmLogPixels), 102u);
  EXPECT_EQ(offsetof(DEVMODEA, dmICMMethod), 124u);
  EXPECT_EQ(offsetof(DEVMODEA, dmDitherType), 136u);
}

struct MulDivCase {
  int number, numerator, denominator, expected;
};

TEST(MulDiv, RoundsHalfAwayFromZeroAndReportsOverflow) {
  const MulDivCase cases[] = {
      {10, 3, 4, 8},            // 7.5 rounds up
      {-10, 3, 4, -8},          // -7.5 rounds away from zero
      {10, -3, 4, -8},          //
      {10, 3, -4, -8},          //
      {-10, -3, -4, -8},        // sign of the product and divisor combine
      {7, 1, 3, 2},             // 2.33 rounds down
      {-7, 1, 3, -2},           //
      {1, 1, 2, 1},             // 0.5 rounds up
      {-1, 1, 2, -1},           // -0.5 rounds away
      {5, 7, 0, -1},            // division by zero
      {0x40000000, 4, 1, -1},   // overflow
      {0x40000000, -2, 1, static_cast<int>(0x80000000u)},  // exactly INT_MIN fits
      {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},     // 64-bit intermediate
      {1000, 720, 360, 2000},
      {1001, 360, 720, 501},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.expected)
        << c.number << " * " << c.numerator << " / " << c.denominator;
}

TEST(LastError, IsKeptPerThread) {
  SetLastError(ERROR_ACCESS_DENIED);
  std::thread other([] {
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    SetLastError(ERROR_INVALID_HANDLE);
  });
  // Joining first makes sure the other thread has already set its own error when this thread's
  // value is checked.
  other.join();
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  {
    // Its destructor puts back the error that was current when it was built, so the check has to
    // come after the block closes.
    platform::PreserveLastError keep;
    SetLastError(ERROR_FILE_NOT_FOUND);
  }
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(ByteReader, FailsInsteadOfReadingPastTheSpan) {
  const std::uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05};
  platform::ByteReader reader(bytes, sizeof bytes);
  EXPECT_EQ(reader.u32(), 0x04030201u);
  EXPECT_TRUE(reader.ok());
  EXPECT_EQ(reader.u16(), 0u);  // only one byte left
  EXPECT_FALSE(reader.ok());
  // One byte is in fact left here, but the failure sticks, so callers can read several fields and
  // test ok() once at the end.
  EXPECT_EQ(reader.u8(), 0u);  // stays failed
  // A new reader for each check, since one that had already failed would prove nothing about seek
  // or skip.
  platform::ByteReader seeker(bytes, sizeof bytes);
  EXPECT_FALSE(seeker.seek(6));
  platform::ByteReader skipper(bytes, sizeof bytes);
  EXPECT_FALSE(skipper.skip(SIZE_MAX));
}

TEST(ByteWriter, WritesLittleEndianAndFixedFields) {
  platform::ByteWriter w;
  w.u16(0x4D42);
  w.u32(0x11223344);
  // The field is 4 bytes wide including its terminator, so the text is cut to "ABC" and a zero.
  w.fixed_string("ABCDEFGH", 4);
  const std::vector<std::uint8_t> expected{0x42, 0x4D, 0x44, 0x33, 0x22, 0x11, 'A', 'B', 'C', 0};
  EXPECT_EQ(w.data(), expected);
}

}  // namespace
