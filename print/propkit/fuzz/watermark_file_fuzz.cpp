// The watermark data file as outside input: read through option 15 and
// rewritten through option 4 with an entry index taken from the input.
#include <cstdint>
#include <cstring>
#include <vector>

#include "devmode.h"
#include "fake_services.h"
#include "model_lookups.h"
#include "propfix.h"
#include "propkit.h"

using namespace propkit;

// Runs the input as the bytes of USER.wat through the watermark options of an open handle. Its
// first two bytes also pick the entry index, which travels through a device mode into a properties
// file and so into the handle.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  testing::FakeServices s;
  testing::ScopedServices scoped(&s);
  const auto model = propfix::SampleModel();
  s.files["C:\\WINDOWS\\SYSTEM\\MODEL.dat"] = model.Dat();
  s.files["C:\\WINDOWS\\SYSTEM\\MODEL.cfg"] = model.Cfg();
  s.files["C:\\WINDOWS\\USER.wat"].assign(data, data + size);
  auto d = DefaultDevMode(s, "Demo", "Demo Model");
  if (!d) return 0;
  // Low byte first: 02 01 gives 258 and FF FF gives -1, so negative indexes occur too.
  const std::int16_t index = size >= 2 ? static_cast<std::int16_t>(data[0] | (data[1] << 8)) : 0;
  d->set16(dm::WatermarkIndex, index);
  d->set16(dm::WatermarkOn, 1);
  propfix::DevModeBytes bytes;
  std::memcpy(bytes.data(), d->data(), bytes.size());
  s.files["C:\\P.prp"] = propfix::PropsFile(bytes);
  HGLOBAL h = CreatePrintProperties("C:\\P.prp");
  if (!h) return 0;
  std::vector<std::uint8_t> record(814);
  Get_ReplayOption(h, 15, 1, record.data(), 814);
  Get_ReplayOption(h, 14, 2, record.data(), 8);
  // Overwrites bytes 4 and 5 after the option 14 read, so the write carries the device mode's
  // index.
  std::memcpy(record.data() + 4, &index, 2);
  record[0] = 1;
  Set_ReplayOption(h, 4, 1, record.data(), 814);
  ReleasePrintProperties(h);
  return 0;
}
