// Drives the channel store with arbitrary calls, handles, item numbers and
// data sizes, over an image that the input may also scribble on (as a writer
// dying half-way would): no call may read or write outside its buffers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "channel_store.h"

namespace {

struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::uint8_t Byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  DWORD Dword() {
    DWORD value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | Byte();
    return value;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One image for every run, blanked each time: no large allocation per run.
  static auto* const image = new progchan::StoreImage;
  std::memset(image, 0, sizeof *image);
  progchan::ChannelStore store(image);
  Input in{data, size};
  std::vector<DWORD> handles = {0};
  const char* names[] = {"P", "p", "Q", "LPT1:", ""};
  auto pick = [&] {
    std::uint8_t choice = in.Byte();
    if (choice & 0x80) return in.Dword();
    return handles[choice % handles.size()];
  };
  std::vector<std::uint8_t> buffer(progchan::kMaxItemBytes + 16);
  int steps = 0;
  while (in.size > 0 && ++steps < 400) {
    DWORD result = 0;
    switch (in.Byte() % 16) {
      case 0: result = store.Create(names[in.Byte() % 5], names[in.Byte() % 5]); break;
      case 1: result = store.Destroy(pick()); break;
      case 2: result = store.Open(pick(), in.Dword()); break;
      case 3: result = store.Close(pick(), pick()); break;
      case 4: {
        std::size_t length = in.Byte() * 3u;
        std::vector<std::uint8_t> item_data(length + 1);
        for (std::size_t i = 0; i < length; ++i) item_data[i] = in.Byte();
        DWORD item = in.Byte() & 1 ? in.Dword() : in.Byte();
        // Fixed-size items read their full size: give them room.
        item_data.resize(std::max<std::size_t>(item_data.size(), 16));
        result = store.SetItem(pick(), pick(), item, item_data.data());
        break;
      }
      case 5: result = store.SignalItem(pick(), pick(), in.Byte(), in.Dword()); break;
      case 6: {
        DWORD size_out = 0;
        DWORD capacity = in.Byte() % buffer.size();
        result = store.GetItem(pick(), pick(), in.Byte(), in.Byte() & 1 ? buffer.data() : nullptr, capacity, &size_out);
        break;
      }
      case 7: {
        DWORD count = 0;
        result = store.GetItemSignals(pick(), pick(), in.Byte(), &count);
        break;
      }
      case 8: result = store.OpenReader(names[in.Byte() % 5], names[in.Byte() % 5]); break;
      case 9: result = store.CloseReader(pick()); break;
      case 10: result = store.HasJobs(pick()); break;
      case 11: result = store.NextJob(pick()); break;
      case 12: result = store.JobAlive(pick(), pick()); break;
      case 13: result = store.BeginJob(pick(), pick()); break;
      case 14: result = store.EndJob(pick(), pick()); break;
      case 15: {
        // Scribble on the shared image.
        std::size_t offset = in.Dword() % sizeof(progchan::StoreImage);
        reinterpret_cast<std::uint8_t*>(image)[offset] = in.Byte();
        break;
      }
    }
    if (result > 1 && handles.size() < 64) handles.push_back(result);
  }
  return 0;
}
