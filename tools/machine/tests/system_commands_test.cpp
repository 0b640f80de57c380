// The machine tool's set-language command, run as the built tool.
#include <gtest/gtest.h>

#include <string>

#include "platform/system_info.h"
#include "platform/testing/child_process.h"
#include "platform/ui/gdi.h"
#include "tools/machine/tests/machine_tool_run.h"

namespace {

using machine_tool::testing::RunMachineTool;

// The language brings its ANSI code page: programs started afterwards read
// Japanese texts as code page 932 and the others as 1252.
TEST(SetLanguageCommand, TheLocaleBringsItsAnsiCodePage) {
  const struct {
    const char* locale;
    LANGID language;
    UINT code_page;
  } cases[] = {
      {"0x0411", 0x0411, 932},
      {"0x0409", 0x0409, 1252},
      {"0x0816", 0x0816, 1252},
  };
  for (const auto& c : cases) {
    platform::testing::ScopedMachineRoot root;
    // The other languages come after Japanese: they must take its code page away.
    if (c.code_page != 932) {
      ASSERT_EQ(RunMachineTool({"set-language", "0x0411"}).exit_code, 0);
    }
    auto run = RunMachineTool({"set-language", c.locale});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(GetUserDefaultLangID(), c.language) << c.locale;
    EXPECT_EQ(GetACP(), c.code_page) << c.locale;
  }
}

}  // namespace
