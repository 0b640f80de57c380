// A print-properties file as outside input: opened as a handle on a sample
// model, then asked every option, structure and paper name.
#include <cstdint>
#include <vector>

#include "fake_services.h"
#include "propfix.h"
#include "propkit.h"

using namespace propkit;

// Drives the exported property calls with the input bytes standing in as a properties file,
// against a fixed sample model and fake services. Once a handle opens, options, paper names and
// both structures are read from it; then a copy is compared, written to and released before the
// original. Input that yields no handle ends the run early.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  testing::FakeServices s;
  testing::ScopedServices scoped(&s);
  const auto model = propfix::SampleModel();
  s.files["C:\\WINDOWS\\SYSTEM\\MODEL.dat"] = model.Dat();
  s.files["C:\\WINDOWS\\SYSTEM\\MODEL.cfg"] = model.Cfg();
  s.files["C:\\WINDOWS\\USER.wat"] = propfix::WatFile({{0}, {1}});
  s.strings = {{9, "A4 210 x 297 mm"}, {1501, "Feeder"}};
  s.files["C:\\P.prp"].assign(data, data + size);
  HGLOBAL h = CreatePrintProperties("C:\\P.prp");
  if (!h) return 0;
  std::vector<std::uint8_t> out(4096);
  for (int id = 0; id <= 25; ++id)
    for (int variant = 1; variant <= 2; ++variant) {
      // The call without a buffer comes first; an answer beyond 2100 either way skips the second
      // call, which offers 4096 bytes.
      const int needed = Get_ReplayOption(h, id, variant, nullptr, 0);
      if (needed >= -2100 && needed <= 2100) Get_ReplayOption(h, id, variant, out.data(), static_cast<int>(out.size()));
    }
  for (int kind = 0; kind <= 5; ++kind) Get_PaperString(h, kind, reinterpret_cast<char*>(out.data()), 260);
  for (int kind = 0; kind <= 1; ++kind) {
    void* st = CreateStruct(h, kind);
    GetStruct(h, kind, st);
    DestroyStruct(h, kind, st);
  }
  HGLOBAL copy = CopyPrintProperties(h);
  IsSameProperty(h, copy, 0);
  Set_ReplayOption(copy, 2, 1, nullptr, 0);
  ReleasePrintProperties(copy);
  ReleasePrintProperties(h);
  return 0;
}
