/*
 * Builds catalogues on a scratch machine root from a profile, a language file and installed files,
 * and checks what the lookups return. The base fixture writes a default set of files; a test
 * changes fixture fields and writes them again before it builds. Some tests go through the
 * exported handle functions, while others use CFlnCatalog directly to see which language file was
 * chosen or whether the cache served. The derived fixture adds a registry cache for the same
 * driver.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "catalog.h"
#include "catalogue_files.h"
#include "platform/registry.h"
#include "platform/spooler/spooler.h"
#include "platform/testing/installed_modules.h"
#include "platform/testing/child_process.h"
#include "textcat.h"

namespace textcat {
namespace {

using LanguageFileFixture = demomachine::CatalogueLanguageFile;
using ProfileFixture = demomachine::CatalogueProfile;

class CatalogTest : public ::testing::Test {
 protected:
  // Every test starts from a set of files that builds, so it needs to write only what it changes.
  void SetUp() override {
    profile_.Write();
    language_.Write();
    demomachine::WriteInstalledFiles();
  }
  FLNHANDLE Create(const char* driver = "Demo Driver") {
    FLNHANDLE handle = nullptr;
    // A fatal ASSERT cannot be used in a function that returns a value, so callers test the handle
    // for null themselves.
    EXPECT_EQ(FLN32Create_Handle(&handle, "Demo Printer", driver), 0);
    return handle;
  }

  // Declared first, so it is constructed before the other fixtures and destroyed after them.
  platform::testing::ScopedMachineRoot root_;
  ProfileFixture profile_;
  LanguageFileFixture language_;
};

TEST_F(CatalogTest, LookupsByIdFromProfileAndLanguageFile) {
  FLNHANDLE handle = Create();
  ASSERT_NE(handle, nullptr);
  EXPECT_STREQ(FLN32Get_String(handle, FLNID_CMDGEN), "CMDGEN");    // cut at '.'
  EXPECT_STREQ(FLN32Get_String(handle, FLNID_MODELDATA), "CMDGEN");  // same group line
  EXPECT_STREQ(FLN32Get_String(handle, FLNID_DRIVERDLL), "DEMODRV");
  EXPECT_STREQ(FLN32Get_String(handle, 5), "Demo Driver.X");  // names kept whole
  EXPECT_STREQ(FLN32Get_String(handle, 6), "Demo 1000.Y");
  EXPECT_STREQ(FLN32Get_String(handle, 20), "");  // in range, never filled
  EXPECT_EQ(FLN32Get_String(handle, 0), nullptr);
  EXPECT_EQ(FLN32Get_String(handle, 29), nullptr);  // above CALL_ID1_MAX
  // The odd starting value shows that the lookup really writes the count.
  DWORD count = 99;
  const char* list = FLN32Get_pluralStrings(handle, 1, &count);
  ASSERT_NE(list, nullptr);
  // The list of the catalogue's language ends at the first value in another language.
  EXPECT_EQ(count, 2u);
  EXPECT_STREQ(list, "A");
  // The second string starts after "A" and its NUL, two bytes in.
  EXPECT_STREQ(list + 2, "B");
  EXPECT_EQ(FLN32Get_pluralStrings(handle, 3, &count), nullptr);
  // The export sets the count to 0 for an id without a list, whereas the string table's own Get
  // leaves it untouched.
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(FLN32Delete_Handle(handle), 0);
  EXPECT_EQ(FLN32Get_String(handle, FLNID_CMDGEN), nullptr);  // a deleted handle is refused
  EXPECT_EQ(FLN32Delete_Handle(nullptr), 0);
}

// The last value has no field after its language, and it must still be counted.
TEST_F(CatalogTest, PluralLineEndingInTheLanguageEndsTheList) {
  language_.values[2] = "A,enu,0,B,enu";  // the line ends while still in "enu"
  language_.Write();
  FLNHANDLE handle = Create();
  ASSERT_NE(handle, nullptr);
  DWORD count = 0;
  FLN32Get_pluralStrings(handle, 1, &count);
  EXPECT_EQ(count, 2u);
  FLN32Delete_Handle(handle);
}

// Each row offers two language files and names the one that must win. The rows cover an exact
// match, a two-letter match, a partial match, exact against partial, and the two outcomes when
// nothing matches the request.
TEST_F(CatalogTest, LanguageFileChoiceTable) {
  const struct {
    const char* requested;
    std::vector<std::vector<std::string>> files;  // languages offered by DRVUI001, DRVUI002, ...
    const char* chosen_file;
    const char* chosen_language;
  } cases[] = {
      {"ENU", {{"deu"}, {"enu"}}, "DRVUI002.VIF", "enu"},
      {"enu", {{"deu"}, {"en"}}, "DRVUI002.VIF", "en"},
      {"enu", {{"eng"}, {"deu"}}, "DRVUI001.VIF", "eng"},
      {"enu", {{"eng"}, {"en"}}, "DRVUI002.VIF", "en"},          // exact beats partial
      {"fra", {{"deu", "ita"}, {"jpn"}}, "DRVUI001.VIF", "deu"},  // fallback: first language of the first file
      {"fra", {{"deu"}, {"en"}}, "DRVUI002.VIF", "en"},           // English before the fallback
  };
  for (const auto& c : cases) {
    // Emptying the folder leaves each row with its own language files only, so the profile and the
    // installed files have to be written again.
    std::filesystem::remove_all(platform::SystemFolder());
    std::filesystem::create_directories(platform::SystemFolder());
    profile_.Write();
    demomachine::WriteInstalledFiles();
    demomachine::SetUserLanguage(c.requested);
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      // Copying the default keeps its version fields, so the files differ just in name, languages
      // and values.
      LanguageFileFixture file = language_;
      file.file = "DRVUI00" + std::to_string(i + 1) + ".VIF";
      file.languages = c.files[i];
      // Values are tagged with the language the file offers, not the one requested. In the third
      // row "enu" is requested and the values carry "eng", so the lookup works only if the
      // catalogue searches by the offered name. The DEMODRV line is tagged "x" in every row, and
      // the build must succeed all the same.
      file.values = {"CMDGEN," + c.files[i][0] + ",0", "DEMODRV,x,0", "A," + c.files[i][0] + ",0"};
      file.Write();
    }
    CFlnCatalog catalog;
    ASSERT_TRUE(catalog.Build("Demo Driver")) << c.requested << " " << c.chosen_file;
    EXPECT_NE(catalog.language_file().find(c.chosen_file), std::string::npos) << c.requested << " " << catalog.language_file();
    EXPECT_EQ(catalog.language(), c.chosen_language);
    EXPECT_STREQ(catalog.GetString(FLNID_CMDGEN), "CMDGEN");  // values found in the offered language
  }
}

TEST_F(CatalogTest, AFileOfAnotherVersionIsIgnored) {
  // The stale file offers "enu" and has the lowest number, so its version, 1.00a, is what must
  // rule it out.
  LanguageFileFixture stale = language_;
  stale.file = "DRVUI000.VIF";
  stale.tfa_version = "1.00a";
  stale.languages = {"enu"};
  stale.Write();
  CFlnCatalog catalog;
  ASSERT_TRUE(catalog.Build("Demo Driver"));
  EXPECT_NE(catalog.language_file().find("DRVUI001.VIF"), std::string::npos);
}

// Each row spoils one field of an otherwise complete pair of files, so a failure can be traced to
// that field. The limits 129 and 17 are one above the string table's slot counts.
TEST_F(CatalogTest, BuildFailuresTable) {
  const struct {
    const char* what;
    void (*spoil)(ProfileFixture&, LanguageFileFixture&);
  } cases[] = {
      {"no version", [](ProfileFixture& p, LanguageFileFixture&) { p.version = ""; }},
      {"single max 0", [](ProfileFixture& p, LanguageFileFixture&) { p.single_max = 0; }},
      {"single max above 128", [](ProfileFixture& p, LanguageFileFixture&) { p.single_max = 129; }},
      {"plural max above 16", [](ProfileFixture& p, LanguageFileFixture&) { p.plural_max = 17; }},
      {"group without type", [](ProfileFixture& p, LanguageFileFixture&) { p.groups[1] = "0,x"; }},
      {"value missing its language", [](ProfileFixture&, LanguageFileFixture& l) { l.values[0] = "CMDGEN"; }},
      {"no value in the language", [](ProfileFixture&, LanguageFileFixture& l) { l.values[0] = "CMDGEN,jpn,0"; }},
      {"no driver version", [](ProfileFixture&, LanguageFileFixture& l) { l.driver_version = ""; }},
      {"name too long", [](ProfileFixture&, LanguageFileFixture& l) { l.user_name = std::string(256, 'u'); }},
      {"driver library missing", [](ProfileFixture&, LanguageFileFixture& l) { l.values[1] = "OTHER,x,0"; }},
  };
  for (const auto& c : cases) {
    // New fixtures for each row keep one row's damage out of the next.
    ProfileFixture profile;
    LanguageFileFixture language;
    c.spoil(profile, language);
    profile.Write();
    language.Write();
    // A non-null marker reveals any write to the caller's handle on failure.
    FLNHANDLE handle = reinterpret_cast<FLNHANDLE>(0x1);
    EXPECT_EQ(FLN32Create_Handle(&handle, "P", "Demo Driver"), -1) << c.what;
    EXPECT_EQ(handle, reinterpret_cast<FLNHANDLE>(0x1)) << c.what;  // nothing stored
  }
  FLNHANDLE handle = nullptr;
  // One character more than kMaxDriverName, which is 31.
  EXPECT_EQ(FLN32Create_Handle(&handle, "P", std::string(32, 'd').c_str()), -1);  // does not fit its field
  // With neither a printer nor a driver name there is nothing to build for.
  EXPECT_EQ(FLN32Create_Handle(&handle, nullptr, nullptr), -1);
  EXPECT_EQ(FLN32Create_Handle(&handle, "Unknown Printer", nullptr), -1);  // no such printer
}

TEST_F(CatalogTest, DriverNameComesFromTheSpoolerThroughTheTransport) {
  // Needed before the handle is created, because without a driver name the catalogue asks the
  // spooler through the transport library.
  platform::testing::InstallBuiltModules();
  PRINTER_INFO_2A info{};
  info.pPrinterName = const_cast<LPSTR>("Demo Printer");
  info.pPortName = const_cast<LPSTR>("FILE:");
  info.pDriverName = const_cast<LPSTR>("Demo Driver");
  HANDLE added = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
  ASSERT_NE(added, nullptr);
  // This closes the handle only; the printer stays installed and is found by name below.
  ClosePrinter(added);
  FLNHANDLE handle = nullptr;
  ASSERT_EQ(FLN32Create_Handle(&handle, "Demo Printer", nullptr), 0);
  EXPECT_STREQ(FLN32Get_String(handle, FLNID_CMDGEN), "CMDGEN");
  FLN32Delete_Handle(handle);
  // This printer was never added, so no driver name can be obtained for it.
  EXPECT_EQ(FLN32Create_Handle(&handle, "Other Printer", nullptr), -1);
}

class CatalogCacheTest : public CatalogTest {
 protected:
  // Fills the driver's registry key. The key's default value switches the cache on, and the named
  // values say which files and versions it was made from. Creating a key that exists just opens
  // it, so repeated calls overwrite the earlier values.
  void WriteCache(const char* enable, const char* language) {
    HKEY key = nullptr;
    std::string path = "SOFTWARE\\QUARN\\9XPrinterDriver\\TCATDATA\\Demo Driver";
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    auto set = [](HKEY k, const char* name, const std::string& value) {
      // The size includes the terminating NUL, as REG_SZ data should.
      RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), static_cast<DWORD>(value.size() + 1));
    };
    set(key, nullptr, enable);
    set(key, "TFAVersion", "1.00");
    set(key, "VIFFileName", "C:\\WINDOWS\\SYSTEM\\DRVUI001.VIF");
    set(key, "sLanguage", language);
    set(key, "DriverVersion", "2.10");
    // Single strings are values named by their id: "21" is what a lookup of FLNID_CMDGEN returns.
    HKEY singles = nullptr, plurals = nullptr, list = nullptr;
    RegCreateKeyExA(key, "CallATTR1", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &singles, nullptr);
    set(singles, nullptr, "30");
    set(singles, "21", "CACHEDGEN.DLL");
    RegCreateKeyExA(key, "CallATTR2", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &plurals, nullptr);
    set(plurals, nullptr, "2");
    // Each list has a subkey named by its id; its default value is the number of strings, and the
    // strings are named from 1.
    RegCreateKeyExA(plurals, "1", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &list, nullptr);
    set(list, nullptr, "2");
    set(list, "1", "p");
    set(list, "2", "q");
    RegCloseKey(list);
    RegCloseKey(plurals);
    RegCloseKey(singles);
    RegCloseKey(key);
  }
};

TEST_F(CatalogCacheTest, EnabledCacheServesStringsEvenWithoutTheProfile) {
  WriteCache("Enable", "enu");
  // With the profile gone, the strings below can come only from the registry.
  std::filesystem::remove(platform::SystemFolder() / "tcatdata.tfa");
  FLNHANDLE handle = Create();
  ASSERT_NE(handle, nullptr);
  EXPECT_STREQ(FLN32Get_String(handle, FLNID_CMDGEN), "CACHEDGEN.DLL");  // kept whole
  EXPECT_EQ(FLN32Get_String(handle, 22), nullptr);                      // no value in the cache
  DWORD count = 0;
  const char* list = FLN32Get_pluralStrings(handle, 1, &count);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(count, 2u);
  EXPECT_STREQ(list + 2, "q");
  EXPECT_EQ(FLN32Get_pluralStrings(handle, 2, &count), nullptr);
  // The lookup of a missing list never creates its key.
  HKEY key = nullptr;
  EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\QUARN\\9XPrinterDriver\\TCATDATA\\Demo Driver\\CallATTR2\\2", 0,
                          KEY_READ, &key),
            ERROR_SUCCESS);
  FLN32Delete_Handle(handle);
}

// A refused cache is no failure: Build must succeed in every row, and from_cache() tells which
// source it used. The second row shows that the enabling word is compared with regard to case.
TEST_F(CatalogCacheTest, CacheIsUsedOnlyWhenEnabledExactlyAndCurrent) {
  const struct {
    const char* enable;
    const char* language;
    const char* driver_version_on_disk;
    bool from_cache;
  } cases[] = {
      {"Enable", "enu", "2.10", true},   {"enable", "enu", "2.10", false}, {"Disable", "enu", "2.10", false},
      {"Enable", "enu", "2.11", false},  // the language file changed since the cache was made
      {"Enable", "jpn", "2.10", false},
  };
  for (const auto& c : cases) {
    // Writes the whole key again, so nothing from the row before decides this one.
    WriteCache(c.enable, c.language);
    language_.driver_version = c.driver_version_on_disk;
    language_.Write();
    CFlnCatalog catalog;
    EXPECT_TRUE(catalog.Build("Demo Driver")) << c.enable << " " << c.language;
    EXPECT_EQ(catalog.from_cache(), c.from_cache) << c.enable << " " << c.language << " " << c.driver_version_on_disk;
  }
}

// With no file for "fra", the English cache serves. Once a file offers "fra", that file must win,
// although the cache is still enabled in the registry.
TEST_F(CatalogCacheTest, EnglishCacheIsTheFallbackWhenNoFileOffersTheLanguage) {
  WriteCache("Enable", "en");
  demomachine::SetUserLanguage("fra");
  CFlnCatalog catalog;
  ASSERT_TRUE(catalog.Build("Demo Driver"));
  EXPECT_TRUE(catalog.from_cache());
  LanguageFileFixture french = language_;
  french.file = "DRVUI009.VIF";
  french.languages = {"fra"};
  french.values = {"FRGEN,fra,0", "DEMODRV,x,0", "A,fra,0"};
  french.Write();
  // Installs the file that the French value names, since the default set was written for CMDGEN.
  demomachine::WriteInstalledFiles("DEMODRV", "FRGEN");
  CFlnCatalog rebuilt;
  ASSERT_TRUE(rebuilt.Build("Demo Driver"));
  EXPECT_FALSE(rebuilt.from_cache());
  // The cache holds CACHEDGEN.DLL for this id, so FRGEN proves the value came from the file.
  EXPECT_STREQ(rebuilt.GetString(FLNID_CMDGEN), "FRGEN");
}

}  // namespace
}  // namespace textcat
