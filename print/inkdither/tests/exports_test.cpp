// The module's export table: eight entries by name at ordinals 1 to 8 and the
// decorated aliases at 9 to 16, each bound to the same entry.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "common/inkdither/inkdither.h"
#include "platform/exports.h"
#include "tests/test_support.h"

// C linkage keeps the symbol name undecorated, so this declaration links to the definition under
// exactly this name.
extern "C" const platform::ExportTable InkhostExportTable;

namespace inkdither::testdriver {
namespace {

// The aliases are sorted by name, so their ordinals do not run parallel to 1 to 8: CmDelete is 3
// and 9. The figure after the @ is the size of the arguments in bytes; Halftone takes eleven of
// four bytes, hence @44.
TEST(Exports, OrdinalsNamesAndAliases) {
  struct Case {
    int ordinal;
    const char* name;
    const void* entry;
  } cases[] = {
      {1, "CmNew", reinterpret_cast<const void*>(&CmNew)},
      {2, "CmSetResource", reinterpret_cast<const void*>(&CmSetResource)},
      {3, "CmDelete", reinterpret_cast<const void*>(&CmDelete)},
      {4, "CmGetLut", reinterpret_cast<const void*>(&CmGetLut)},
      {5, "HalftoneNew", reinterpret_cast<const void*>(&HalftoneNew)},
      {6, "HalftoneSetResource", reinterpret_cast<const void*>(&HalftoneSetResource)},
      {7, "Halftone", reinterpret_cast<const void*>(&Halftone)},
      {8, "HalftoneDelete", reinterpret_cast<const void*>(&HalftoneDelete)},
      {9, "_A_CmDelete@4", reinterpret_cast<const void*>(&CmDelete)},
      {10, "_A_CmGetLut@4", reinterpret_cast<const void*>(&CmGetLut)},
      {11, "_A_CmNew@20", reinterpret_cast<const void*>(&CmNew)},
      {12, "_A_CmSetResource@12", reinterpret_cast<const void*>(&CmSetResource)},
      {13, "_A_Halftone@44", reinterpret_cast<const void*>(&Halftone)},
      {14, "_A_HalftoneDelete@4", reinterpret_cast<const void*>(&HalftoneDelete)},
      {15, "_A_HalftoneNew@20", reinterpret_cast<const void*>(&HalftoneNew)},
      {16, "_A_HalftoneSetResource@12", reinterpret_cast<const void*>(&HalftoneSetResource)},
  };
  // With the counts equal and every expected ordinal found below, no entry can be surplus and no
  // ordinal can occur twice.
  ASSERT_EQ(InkhostExportTable.count, std::size(cases));
  std::map<int, const platform::ExportEntry*> by_ordinal;
  // Indexing by ordinal leaves the order of the table's entries free.
  for (std::size_t i = 0; i < InkhostExportTable.count; ++i)
    by_ordinal[InkhostExportTable.entries[i].ordinal] = &InkhostExportTable.entries[i];
  for (const auto& c : cases) {
    // This must stop the test: the lookups below would insert a null pointer for a missing ordinal
    // and then follow it.
    ASSERT_TRUE(by_ordinal.count(c.ordinal)) << c.ordinal;
    EXPECT_EQ(std::string(by_ordinal[c.ordinal]->name), c.name);
    EXPECT_EQ(by_ordinal[c.ordinal]->entry, c.entry) << c.name;
  }
}

// Only the colour side is set up by the Session; the halftone steps are made by hand so that
// Halftone can be called between them.
TEST(Exports, HalftoneBeforeTheSetUpIsCompleteWritesNothing) {
  Session s(StandardConfiguration(KernelId::kColour1Bit));
  ASSERT_EQ(s.SetUpColour(), CM_OK);
  int next = 0;
  HGLOBAL h = nullptr;
  ASSERT_EQ(HalftoneNew(&s.config().ht, CmGetLut(s.colour()), nullptr, &next, &h), CM_OK);
  // Six planes of 128 bytes, filled with a pattern that is neither blank nor full, so that a write
  // of 0 or 255 shows.
  std::vector<std::uint8_t> source(3 * 1024, 0), planes(6 * 128, 0x5A);
  for (int step = 0; step < 3; ++step) {
    EXPECT_EQ(Halftone(h, source.data(), planes.data(), 128, 0, 64, 0, 1, 0, nullptr, 0), CM_ERR_RESOURCE);
    for (auto b : planes) ASSERT_EQ(b, 0x5A);
    // The last call left in next the id of the resource that this step wants.
    const ByteVec& r = s.config().halftone.at(next);
    ASSERT_EQ(HalftoneSetResource(h, r.data(), &next), CM_OK);
  }
  // After the third resource -1 says that nothing more is wanted, and the same Halftone call now
  // succeeds.
  EXPECT_EQ(next, -1);
  EXPECT_EQ(Halftone(h, source.data(), planes.data(), 128, 0, 64, 0, 1, 0, nullptr, 0), CM_OK);
  EXPECT_EQ(HalftoneDelete(h), CM_OK);
}

}  // namespace
}  // namespace inkdither::testdriver
