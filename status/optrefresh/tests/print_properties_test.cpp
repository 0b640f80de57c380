// What optrefresh stores is what the print-properties library reads: its
// installed-option check finds the option, and the short record carries no
// MI value (the job information then takes 0xFFFF).
#include "model_loader.h"
#include "services.h"
#include "tests/optrefresh_fixture.h"

namespace optrefresh::testing {
namespace {

TEST_F(OptRefreshTest, TheStoredRecordIsReadByThePrintPropertiesLibrary) {
  // A 56-byte record written by the print-properties library, with MI present.
  propkit::ConfigRecord with_mi;
  with_mi.mi_present = 1;
  with_mi.mi_value = 7;
  auto encoded = propkit::EncodeConfigRecord(with_mi);
  Store(HKEY_LOCAL_MACHINE, DriverDataKey("Demo Printer"), "QNCNF2Data", REG_BINARY,
        std::vector<BYTE>(encoded.begin(), encoded.end()));
  Answers(AnswersFor("Demo Printer", 1));
  EXPECT_EQ(Run(Arguments("Demo Printer", "1")), 0);

  propkit::Services& services = propkit::CurrentServices();
  propkit::DevMode devmode;
  const std::string name = "Demo Printer";
  for (std::size_t i = 0; i < name.size(); ++i) devmode.set8(propkit::dm::DeviceName + i, name[i]);
  propkit::ModelData model;
  model.flags1 = 0x2;  // the model asks for the installed-option check
  EXPECT_TRUE(propkit::InstalledOption(services, devmode, model));
  auto record = propkit::ReadConfigRecord(services, name);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->option, 1u);
  EXPECT_EQ(record->ids[0], 3u);
  EXPECT_EQ(record->ids[1], 5u);
  EXPECT_EQ(record->mi_present, 0u) << "the short form has no MI: the job information gives 0xFFFF";
  model.flags1 = 0;
  EXPECT_FALSE(propkit::InstalledOption(services, devmode, model)) << "a model that does not ask";
}

}  // namespace
}  // namespace optrefresh::testing
