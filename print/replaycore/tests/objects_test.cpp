// The draw-object store and the realized pen and brush of a device.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <vector>

#include "bandrast.h"
#include "drawfix/draw_object_writer.h"
#include "objects/object_store.h"
#include "objects/realized_objects.h"
#include "replay_fixture.h"
#include "status/replay_exception.h"
#include "status/thread_status.h"

namespace replaycore {
namespace {

using namespace ReplayException;
using namespace drawfix;

// A real band device over a small 24-bit buffer.
class Band {
 public:
  // The buffer is 64 rows of 64 * 3 = 192 bytes, 12288 in all. 192 is a multiple of 4, so the rows
  // need no padding.
  Band() : buffer_(64 * 64 * 3, 0xFF) {
    bandrast::BrsSurfaceDesc desc{bandrast::BRS_TYPE_DIRECT, 24, 360, 64, 64, 360};
    RECT zero{0, 0, 0, 0};
    // The device is given the address of buffer_'s own storage, so the vector must not be resized
    // or released while handle_ is enabled.
    handle_ = BRSEnable(&desc, &zero, buffer_.data(), nullptr);
    RECT band{0, 0, 64, 64};
    BRSControl(handle_, bandrast::BRS_SETBANDRECT, &band, nullptr);
  }
  // The destructor body runs before the members are destroyed, so the device is disabled while its
  // buffer still exists.
  ~Band() { BRSDisable(handle_); }
  bandrast::BrsHandle* handle() const { return handle_; }

 private:
  std::vector<std::uint8_t> buffer_;
  bandrast::BrsHandle* handle_ = nullptr;
};

// Counts realizations and refuses them while asked to.
struct RealizeSpy {
  // The spy is installed as a plain function with no object behind it, so its counters have to be
  // static. They are therefore shared by every test in the program and must be reset before each
  // one.
  static inline int calls = 0;
  static inline bool refuse = false;
  static inline std::vector<const void*> inputs;
  static LONG Realize(bandrast::BrsHandle* handle, INT kind, const void* input, void* output, const void* xform) {
    ++calls;
    inputs.push_back(input);
    // The call is counted before it is refused, so a refused attempt still shows in calls. The
    // output is filled with 0xEE before 0 is returned: a failed realization does not leave the
    // caller's memory as it was, and whatever was there before must not be relied on.
    if (refuse) {
      std::memset(output, 0xEE, kind == bandrast::OBJ_PEN ? sizeof(bandrast::BrsPhysPen) : sizeof(bandrast::BrsPhysBrush));
      return 0;
    }
    return BRSRealizeObject(handle, kind, input, output, xform);
  }
};

class ObjectsTest : public testing::MachineRootTest {
 protected:
  // Without this reset, the counts of an earlier test would add to the exact totals checked below,
  // and a leftover refuse flag would make later realizations fail.
  void SetUp() override {
    RealizeSpy::calls = 0;
    RealizeSpy::refuse = false;
    RealizeSpy::inputs.clear();
  }
};

// The path used by most tests here: the writer returns each object's offset, its bytes go to a
// file, the store opens that file, and RealizedObjects turns the offset set in a request field
// into a device object when it is asked for.
TEST_F(ObjectsTest, OneBrushOffsetIsRealizedOnceAndMinusOneGivesNull) {
  DrawObjectWriter objects;
  const std::uint32_t red = objects.SolidBrush(0x0000FF);
  const std::uint32_t pen = objects.Pen(0, 1, 1, 0x00FF00);
  const std::string path = WriteFile("objects.do", objects.bytes());
  ObjectStore store(path.c_str());
  Band band;
  RealizedObjects realized;
  realized.SetRealizeFunction(&RealizeSpy::Realize);
  realized.Attach(&store, band.handle());
  // Nothing has been requested yet, so both answers are null and the realize function is not
  // called.
  EXPECT_EQ(realized.RealizedBrush(), nullptr);
  EXPECT_EQ(realized.RealizedPen(), nullptr);
  realized.brushRequest = static_cast<LONG>(red);
  const bandrast::BrsPhysBrush* first = realized.RealizedBrush();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->style, bandrast::BS_SOLID);
  // An unchanged request gives the same pointer back, without a second realization.
  EXPECT_EQ(realized.RealizedBrush(), first);
  realized.penRequest = static_cast<LONG>(pen);
  ASSERT_NE(realized.RealizedPen(), nullptr);
  realized.RealizedPen();
  // Brush and pen were each asked for twice after their requests were set, yet there are two
  // realizations, one for each kind.
  EXPECT_EQ(RealizeSpy::calls, 2);
  // An offset of -1 means no object, so the answer is null even though a realized brush is still
  // held from before.
  realized.brushRequest = -1;
  EXPECT_EQ(realized.RealizedBrush(), nullptr);
}

TEST_F(ObjectsTest, APatternBrushReachesTheRasteriserAsAWorkingPattern) {
  // Eight rows of four bytes each. Only the first byte of a row holds pixels (8 pixels at 1 bit),
  // and 0xAA alternating with 0x55 gives a checkerboard.
  const Bytes bits{0xAA, 0, 0, 0, 0x55, 0, 0, 0, 0xAA, 0, 0, 0, 0x55, 0, 0, 0,
                   0xAA, 0, 0, 0, 0x55, 0, 0, 0, 0xAA, 0, 0, 0, 0x55, 0, 0, 0};
  BitmapHeader header;
  header.width = 8, header.height = 8, header.width_bytes = 4, header.planes = 1, header.bits_pixel = 1;
  DrawObjectWriter objects;
  const std::uint32_t pattern = objects.PatternBrush(header, bits);
  const std::string path = WriteFile("objects.do", objects.bytes());
  ObjectStore store(path.c_str());
  Band band;
  RealizedObjects realized;
  realized.SetRealizeFunction(&RealizeSpy::Realize);
  realized.Attach(&store, band.handle());
  realized.brushRequest = static_cast<LONG>(pattern);
  const bandrast::BrsPhysBrush* got = realized.RealizedBrush();
  ASSERT_NE(got, nullptr);

  // The same pattern handed over as a native brush built by hand.
  bandrast::BITMAP bitmap{0, 8, 8, 4, 1, 1, bits.data()};
  // For a pattern style the second field carries the address of the BITMAP, so bitmap and bits
  // must outlive the realize call.
  bandrast::LOGBRUSH logical{bandrast::BS_PATTERN, reinterpret_cast<ULONG_PTR>(&bitmap), 0, 0};
  bandrast::BrsPhysBrush expected;
  // The whole structure is compared with memcmp below, so bytes that the realization leaves alone,
  // padding included, need a known value on this side.
  std::memset(&expected, 0, sizeof expected);
  ASSERT_NE(BRSRealizeObject(band.handle(), bandrast::OBJ_BRUSH, &logical, &expected, nullptr), 0);
  EXPECT_EQ(got->patternBits, 1);
  EXPECT_EQ(0, std::memcmp(got, &expected, sizeof expected));
}

// A failed realization must leave the record of what is held unchanged, so that the same request
// is tried again on the next call rather than answered from a spoiled object.
TEST_F(ObjectsTest, ARefusedObjectRaisesAndTheNextCallTriesAgain) {
  DrawObjectWriter objects;
  const std::uint32_t first = objects.SolidBrush(0x123456);
  const std::uint32_t second = objects.HatchedBrush(2, 0, 0xFFFFFF);
  const std::string path = WriteFile("objects.do", objects.bytes());
  ObjectStore store(path.c_str());
  Band band;
  RealizedObjects realized;
  realized.SetRealizeFunction(&RealizeSpy::Realize);
  realized.Attach(&store, band.handle());
  realized.brushRequest = static_cast<LONG>(first);
  const bandrast::BrsPhysBrush kept = *realized.RealizedBrush();
  realized.brushRequest = static_cast<LONG>(second);
  RealizeSpy::refuse = true;
  EXPECT_THROW(realized.RealizedBrush(), BrsError);
  EXPECT_EQ(GetLastStatus(), 404);
  // The recorded offset is still that of the first brush, although the request already names the
  // second.
  EXPECT_EQ(realized.realizedBrush(), static_cast<LONG>(first));
  RealizeSpy::refuse = false;
  EXPECT_NE(realized.RealizedBrush(), nullptr);
  // Three calls: the first brush, the refused second, and the second again once refusals stop.
  EXPECT_EQ(RealizeSpy::calls, 3);
  // Back to the first: realized again, and the refused attempt never replaced it.
  RealizeSpy::refuse = true;
  realized.brushRequest = static_cast<LONG>(first);
  EXPECT_THROW(realized.RealizedBrush(), BrsError);
  RealizeSpy::refuse = false;
  // The second brush was the last one realized successfully, and the refused return to the first
  // has not changed that.
  realized.brushRequest = static_cast<LONG>(second);
  realized.RealizedBrush();
  EXPECT_EQ(realized.realizedBrush(), static_cast<LONG>(second));
  (void)kept;
}

TEST_F(ObjectsTest, AnObjectAppendedAfterOpeningIsReadableAfterReopen) {
  DrawObjectWriter objects;
  objects.SolidBrush(1);
  const std::string path = WriteFile("objects.do", objects.bytes());
  ObjectStore store(path.c_str());
  const std::uint32_t appended = objects.Pen(0, 1, 1, 7);
  {
    // The file is rewritten in place with the old bytes and the new pen. The inner scope closes
    // the stream, which flushes it before the store reads.
    std::ofstream out(HostPath("objects.do"), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(objects.bytes().data()), static_cast<std::streamsize>(objects.bytes().size()));
  }
  DWORD length = 0;
  BYTE data[10];
  // The length query and the data read both fail until Reopen, so an offset written after opening
  // cannot be used straight away.
  EXPECT_THROW(store.Get(appended, nullptr, 0, &length), FileReadError);
  EXPECT_THROW(store.Get(appended, data, 10, &length), FileReadError);
  store.Reopen();
  store.Get(appended, nullptr, 0, &length);
  EXPECT_EQ(length, 10u);
  store.Get(appended, data, 10, &length);
  // The pen record is 10 bytes long and its colour starts at byte 6, low byte first, so the colour
  // 7 shows up there.
  EXPECT_EQ(data[6], 7);
}

TEST_F(ObjectsTest, GetWithSizeZeroGivesTheLengthOnlyAndBadArgumentsAreRefused) {
  DrawObjectWriter objects;
  const std::uint32_t brush = objects.SolidBrush(0xABCDEF);
  const std::string path = WriteFile("objects.do", objects.bytes());
  ObjectStore store(path.c_str());
  // 0xFFFF is a marker: it shows whether Get wrote to length at all.
  DWORD length = 0xFFFF;
  BYTE data[12] = {};
  store.Get(brush, data, 0, &length);
  EXPECT_EQ(length, 12u);
  EXPECT_EQ(data[2], 0);  // nothing read
  // Each mode needs its own pointer checked: a null length is refused even when data is given, and
  // null data is refused once the size is not zero.
  EXPECT_THROW(store.Get(brush, data, 12, nullptr), InvalidArg);
  EXPECT_THROW(store.Get(brush, nullptr, 12, &length), InvalidArg);
  length = 0xFFFF;
  store.Get(brush, data, 12, &length);
  EXPECT_EQ(length, 0xFFFFu);  // not written with data
  // The brush colour starts at byte 2, low byte first, so 0xABCDEF puts 0xEF there.
  EXPECT_EQ(data[2], 0xEF);
}

TEST_F(ObjectsTest, ForeignFilesFailToOpen) {
  DrawObjectWriter objects;
  Bytes bytes = objects.bytes();
  // One changed leading byte is enough for the file to be refused as foreign. That gives
  // OutOfRange, while a file that cannot be opened gives InvalidHandle.
  bytes[0] = 'D';
  const std::string path = WriteFile("foreign.do", bytes);
  EXPECT_THROW(ObjectStore{path.c_str()}, OutOfRange);
  EXPECT_THROW(ObjectStore{"C:\\missing.do"}, InvalidHandle);
}

TEST_F(ObjectsTest, RecordsTooShortForTheirObjectAreRefusedBeforeAllocating) {
  BitmapHeader header;
  // Eight rows of 4 bytes need 32 bytes of bits, so the case with 31 is one byte short. The narrow
  // header claims rows of 0 bytes, though 8 pixels at 1 bit need one.
  header.width = 8, header.height = 8, header.width_bytes = 4, header.bits_pixel = 1;
  BitmapHeader narrow = header;
  narrow.width_bytes = 0;
  struct Case {
    const char* name;
    bool pen;
    std::function<std::uint32_t(DrawObjectWriter&)> write;
    bool read_error;
  } cases[] = {
      {"pen of 9 bytes", true, [](DrawObjectWriter& w) { return w.Object(Bytes(9, 0)); }, false},
      {"brush of 11 bytes", false, [](DrawObjectWriter& w) { return w.Object(Bytes(11, 0)); }, false},
      {"pattern without its header", false,
       [](DrawObjectWriter& w) {
         // 30 bytes is more than the 12 of a plain brush, so the refusal has to come from the
         // pattern's own size check. The leading 3 selects the pattern style.
         Bytes data(30, 0);
         data[0] = 3;
         return w.Object(data);
       },
       false},
      {"pattern with rows missing", false,
       [&](DrawObjectWriter& w) { return w.PatternBrush(header, Bytes(31, 0)); }, false},
      {"pattern rows narrower than the width", false,
       [&](DrawObjectWriter& w) { return w.PatternBrush(narrow, Bytes(32, 0)); }, false},
      {"length far past the file", false, [](DrawObjectWriter& w) { return w.LengthOnly(0x7FFFFFF0); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DrawObjectWriter objects;
    const std::uint32_t at = c.write(objects);
    const std::string path = WriteFile("short.do", objects.bytes());
    ObjectStore store(path.c_str());
    RealizedObjects realized;
    realized.SetRealizeFunction(&RealizeSpy::Realize);
    // No device is attached: each record must be refused before the realize function is reached,
    // and the unchanged call count below confirms it.
    realized.Attach(&store, nullptr);
    const int calls = RealizeSpy::calls;
    if (c.pen) {
      realized.penRequest = static_cast<LONG>(at);
      EXPECT_THROW(realized.RealizedPen(), OutOfRange);
    } else {
      realized.brushRequest = static_cast<LONG>(at);
      // Here the claimed length is large enough but the bytes are not in the file, so the read
      // fails. The other records are read and then found too short.
      if (c.read_error)
        EXPECT_THROW(realized.RealizedBrush(), FileReadError);
      else
        EXPECT_THROW(realized.RealizedBrush(), OutOfRange);
    }
    EXPECT_EQ(RealizeSpy::calls, calls);
  }
}

}  // namespace
}  // namespace replaycore
