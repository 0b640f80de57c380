// A machine root with the built modules in its system folder, data files
// written there by the test, and the wizard's entry loaded by name.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "inkwizard.h"
#include "platform/machine_root.h"
#include "platform/modules.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "platform/ui/responder.h"

namespace inkwizard::testing {

// A data file serving `driver`, English and Japanese, with the picture library.
inline std::string DataFileText(const std::string& driver, bool pictures = true) {
  std::string text = "Name=\"" + driver + "\"\n[Language]\nEN=09,01\nJA=11,01\n[EN]\nResName=INKRES_EN.DLL\n"
                     "[JA]\nResName=INKRES_JA.DLL\n";
  if (pictures) text += "[COMMON]\nRESOURCE=INKPIC.DLL\n";
  return text;
}

class WizardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::platform::testing::InstallBuiltModules();
    // An unexpected box or page fails the test and is cancelled, so nothing hangs.
    platform::ui::SetResponder([](platform::ui::ModalEvent& event) {
      ADD_FAILURE() << "unexpected " << platform::ui::ModalKindName(event.kind) << " \"" << event.caption << "\"";
      event.Answer(2);
    });
  }
  void TearDown() override {
    platform::ui::SetResponder(nullptr);
    if (module_) FreeLibrary(module_);
  }
  static void WriteSystemFile(const std::string& name, const std::string& text) {
    std::ofstream(platform::SystemFolder() / name, std::ios::binary) << text;
  }
  InkReplaceWindowFunction Entry() {
    if (!module_) module_ = LoadLibraryA("inkwizard.DLL");
    EXPECT_NE(module_, nullptr);
    return module_ ? platform::EntryAs<InkReplaceWindowFunction>(GetProcAddress(module_, "InkReplaceWindow"))
                   : nullptr;
  }

  ::platform::testing::ScopedMachineRoot root_;
  HMODULE module_ = nullptr;
};

}  // namespace inkwizard::testing
