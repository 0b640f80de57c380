// The demo machine speaks one language. Set up as scripts/demo sets it up (the
// machine's locale Portuguese, 0x0816; the demo printer; the model's profile
// and the status programs' common profile with an English and a Portuguese
// section each; the wizard's data files), every language choice behind the
// demo's windows lands on a Portuguese library: the catalogue's (the queue
// window, its paper names), the model profile's (status window, tray menu,
// preferences, guide, version box), vigilhub.INI's (the status programs'
// messages) and the wizard's. Each Portuguese library carries every text and
// template its English twin carries, in Portuguese tables, so no window of
// the demo falls back to another language or shows an empty text.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "demo_machine.h"
#include "inkwizard/datafile/data_file.h"
#include "platform/machine_root.h"
#include "platform/modules.h"
#include "platform/path_mapping.h"
#include "platform/profile.h"
#include "platform/resources.h"
#include "platform/system_info.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "status/common/language.h"
#include "status/common/profile.h"
#include "statusfix.h"

namespace {

namespace fs = std::filesystem;

constexpr LCID kPortuguese = 0x0816;
constexpr const char* kModel = "DEMO-IJ1";
constexpr const char* kDriver = "Demo Driver";
constexpr const char* kInstallFolder = "C:\\QUARN\\IVG3";

fs::path HostPath(const std::string& windows_path) {
  auto path = platform::HostPathFromWindowsPath(windows_path, true);
  if (!path) throw std::runtime_error("no host path for " + windows_path);
  return *path;
}

// A built module copied under a Windows path, as the demo copies the model's libraries.
void CopyModule(const std::string& module, const std::string& windows_path) {
  fs::copy_file(platform::testing::ModuleBuildFolder() / (module + ".so"), HostPath(windows_path),
                fs::copy_options::overwrite_existing);
}

class DemoLanguage : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::InstallBuiltModules();
    ASSERT_TRUE(platform::SetMachineLocale(kPortuguese));
    demomachine::DemoMachine machine;
    machine.printer = "Demo Inkjet";
    std::string error;
    ASSERT_TRUE(demomachine::Install(machine, error)) << error;
    statusfix::ModelProfile profile;
    profile.model = kModel;
    profile.profile_path = std::string(kInstallFolder) + "\\demo-ij1.ini";
    profile.driver = kDriver;
    profile.languages = {{"English", "09,01", "modelres.DLL"}, {"Portugues", "16,02", "modelptg.DLL"}};
    ASSERT_TRUE(statusfix::WriteModel(profile, error)) << error;  // makes the installation folder
    ASSERT_TRUE(statusfix::WriteCommonProfile(
        {kInstallFolder, {{"English", "09,01", "vigilres.DLL"}, {"Portugues", "16,02", "vigilptg.DLL"}}}, error))
        << error;
    for (const char* library : {"modelres", "modelptg", "vigilres", "vigilptg"})
      CopyModule(library, std::string(kInstallFolder) + "\\" + library + ".DLL");
    for (const char* data_file : {"INKPAGE03.DXT", "INKPAGE1a.DXT"})
      fs::copy_file(fs::path(INKPAGES_DIR) / data_file, platform::SystemFolder() / data_file);
    status::ClearCommonKey();
    status::SetCommonKey(kDriver, kModel);
  }
  void TearDown() override { status::ClearCommonKey(); }

  // The resource library a profile's chosen language section names.
  static std::string StatusLibrary(const std::string& profile) {
    char library[260] = {};
    EXPECT_EQ(status::GetLangProfileString("ResDll", library, sizeof library, profile.c_str()), 0) << profile;
    return library;
  }

  platform::testing::ScopedMachineRoot root_;
};

struct Module {
  explicit Module(const std::string& path) : handle(LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {}
  ~Module() {
    if (handle) FreeLibrary(handle);
  }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  HMODULE handle;
};

// Every string, dialog, menu and guide of the English library is in the
// Portuguese one, in its Portuguese tables.
void ExpectPortugueseTwin(const std::string& english_path, const std::string& portuguese_path) {
  SCOPED_TRACE(portuguese_path);
  Module english(english_path), portuguese(portuguese_path);
  ASSERT_TRUE(english.handle);
  ASSERT_TRUE(portuguese.handle);
  int strings = 0;
  for (UINT id = 0; id < 32768; ++id) {
    char text[1024];
    if (LoadStringA(english.handle, id, text, sizeof text) == 0) continue;
    ++strings;
    EXPECT_GT(LoadStringA(portuguese.handle, id, text, sizeof text), 0) << "string " << id;
    EXPECT_TRUE(FindResourceExA(portuguese.handle, RT_STRING, MAKEINTRESOURCE(static_cast<WORD>(id / 16 + 1)),
                                static_cast<WORD>(kPortuguese)))
        << "string " << id << " is not in a Portuguese table";
  }
  EXPECT_GT(strings, 0);
  for (LPCSTR type : {RT_DIALOG, RT_MENU, RT_RCDATA}) {
    for (WORD id = 1; id < 32768; ++id) {
      if (!FindResourceA(english.handle, MAKEINTRESOURCE(id), type)) continue;
      EXPECT_TRUE(FindResourceExA(portuguese.handle, type, MAKEINTRESOURCE(id), static_cast<WORD>(kPortuguese)))
          << "resource " << id << " of type " << reinterpret_cast<std::uintptr_t>(type);
    }
  }
}

TEST_F(DemoLanguage, EveryWindowOfTheDemoTakesItsTextsFromThePortugueseTables) {
  // WIN.INI's sLanguage, which the catalogue reads, follows the locale.
  char language[8] = {};
  GetProfileStringA("intl", "sLanguage", "", language, sizeof language);
  EXPECT_STREQ(language, "ptg");

  // The queue window's language library: the catalogue's string 20.
  HMODULE textcat = LoadLibraryA("textcat.DLL");
  ASSERT_TRUE(textcat);
  using Create = int (*)(void**, LPCSTR, LPCSTR);
  using Get = LPSTR (*)(void*, int);
  using Delete = int (*)(void*);
  auto entry = [textcat](WORD ordinal) { return reinterpret_cast<void*>(GetProcAddress(textcat, MAKEINTRESOURCEA(ordinal))); };
  auto create = reinterpret_cast<Create>(entry(10));
  auto get = reinterpret_cast<Get>(entry(11));
  auto remove = reinterpret_cast<Delete>(entry(13));
  ASSERT_TRUE(create && get && remove);
  void* catalogue = nullptr;
  ASSERT_EQ(create(&catalogue, "Demo Inkjet", kDriver), 0);
  const char* queue_library = get(catalogue, 20);
  ASSERT_TRUE(queue_library);
  EXPECT_STREQ(queue_library, "paperptg");
  remove(catalogue);
  FreeLibrary(textcat);
  ExpectPortugueseTwin(std::string(platform::kSystemDirectory) + "\\paperres.DLL",
                       std::string(platform::kSystemDirectory) + "\\paperptg.DLL");

  // The status window, the tray's menu, the preferences, the guide and the
  // version box: the model profile's language section.
  const std::string folder = std::string(kInstallFolder) + "\\";
  EXPECT_EQ(StatusLibrary(folder + "demo-ij1.ini"), "modelptg.DLL");
  ExpectPortugueseTwin(folder + "modelres.DLL", folder + "modelptg.DLL");
  // The status programs' messages: vigilhub.INI's language section.
  EXPECT_EQ(StatusLibrary(folder + statusfix::kCommonProfileName), "vigilptg.DLL");
  ExpectPortugueseTwin(folder + "vigilres.DLL", folder + "vigilptg.DLL");

  // The wizard: its data file's language section, beside the wizard.
  const std::string own_folder = std::string(platform::kSystemDirectory) + "\\";
  const int index = inkwizard::FindDataFile(kDriver, own_folder.c_str());
  ASSERT_GE(index, 0);
  const std::string data_file = inkwizard::DataFilePath(own_folder.c_str(), index);
  char wizard_library[32] = {};
  ASSERT_EQ(inkwizard::ReadLanguageKey("ResName", wizard_library, sizeof wizard_library, data_file.c_str(),
                                       own_folder.c_str()),
            inkwizard::kKeyRead);
  EXPECT_STREQ(wizard_library, "INKRES_PT.DLL");
  ExpectPortugueseTwin(own_folder + "INKRES_EN.DLL", own_folder + wizard_library);
}

}  // namespace
