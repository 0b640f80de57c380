// Model data files as outside input: the first byte picks the file, the rest
// is its content; a loaded model then drives the page recomputation with a
// device mode taken from the same bytes.
#include <cstdint>
#include <cstring>

#include "fake_services.h"
#include "model_loader.h"
#include "model_lookups.h"
#include "page_layout.h"
#include "propfix.h"

using namespace propkit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  testing::FakeServices s;
  const auto model = propfix::SampleModel();
  s.files["C:\\WINDOWS\\SYSTEM\\MODEL.dat"] = model.Dat();
  s.files["C:\\WINDOWS\\SYSTEM\\MODEL.cfg"] = model.Cfg();
  s.files["C:\\WINDOWS\\USER.ucf"] = model.Ucf();
  const char* names[] = {"C:\\WINDOWS\\SYSTEM\\MODEL.dat", "C:\\WINDOWS\\SYSTEM\\MODEL.cfg", "C:\\WINDOWS\\USER.ucf",
                         "C:\\WINDOWS\\USER.wat"};
  s.files[names[data[0] % 4]].assign(data + 1, data + size);
  DevMode d({data + 1, size - 1});
  auto loaded = LoadModelData(s, nullptr, d, true);
  if (!loaded) return 0;
  RecomputePage(d, *loaded, 1);
  PaperMargins(d, *loaded, d.paperSize());
  UpdatePaperRuleBit(d, *loaded);
  ChooseResolutionHalftoneMedia(d, *loaded);
  CheckWatermark(d, *loaded);
  if (std::abs(LayoutCount(d)) <= 256) PlacementTable(d);
  return 0;
}
