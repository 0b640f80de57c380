/*
 * Checks string, resource and version look-ups against a small resource library. Before each test
 * the fixture installs the built modules and loads that library as a data file; the tests share
 * the handle, and the fixture frees it afterwards. Most look-ups go from a found resource to its
 * loaded bytes and compare them with literal values. Failing look-ups are followed directly by a
 * check of the last error, before another call can replace it. The version tests work from a file
 * name instead of the handle.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/last_error.h"
#include "platform/modules.h"
#include "platform/resources.h"
#include "platform/testing/child_process.h"
#include "platform/testing/installed_modules.h"
#include "platform/version_info.h"

namespace {

// The resource-only test library (tests/modules/test_resources.rsc), loaded as a data file.
class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::InstallBuiltModules();
    module_ = LoadLibraryExA("TESTRES.DLL", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module_, nullptr) << platform::LastModuleLoadError();
  }
  // GoogleTest runs this even after a fatal failure in SetUp, when module_ may still be null.
  void TearDown() override {
    if (module_) {
      EXPECT_TRUE(FreeLibrary(module_));
    }
  }

  // Takes the type first, while FindResourceA wants the name first, hence the swapped arguments. A
  // resource that is not found gives an empty vector.
  std::vector<std::uint8_t> Bytes(LPCSTR type, LPCSTR name) {
    HRSRC found = FindResourceA(module_, name, type);
    if (!found) return {};
    auto* data = static_cast<const std::uint8_t*>(LockResource(LoadResource(module_, found)));
    return std::vector<std::uint8_t>(data, data + SizeofResource(module_, found));
  }

  // Constructed before SetUp runs and destroyed after TearDown, so the library is freed while its
  // root still exists.
  platform::testing::ScopedMachineRoot root_;
  HMODULE module_ = nullptr;
};

TEST_F(ResourcesTest, LoadStringCopiesAtMostSizeMinusOneCharacters) {
  // `result` counts the characters without the terminator: id 1 with size 5 gives "Hell" and 4.
  // String tables hold blocks of sixteen ids, which is why id 17 lies in a second block and why an
  // id can be missing with or without its block.
  struct Case {
    UINT id;
    int size;
    const char* text;
    int result;
  } cases[] = {
      {1, 64, "Hello", 5},
      {1, 6, "Hello", 5},
      {1, 5, "Hell", 4},
      {1, 2, "H", 1},
      {1, 1, "", 0},
      {2, 64, "", 0},   // an empty string
      {3, 64, "", 0},   // absent from a block that exists
      {5000, 64, "", 0},  // no block at all
      {17, 64, "Second block", 12},
      {100, 64, "Tab\tQuote\"HexA", 14},
      {1000, 8, "5", 1},
      {65535, 8, "Last", 4},
  };
  for (const auto& c : cases) {
    char buffer[80];
    // The fill makes an overrun visible: the byte at index `size` must still be '#'. The buffer is
    // larger than the largest size used, 64, so that index is valid.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(LoadStringA(module_, c.id, buffer, c.size), c.result) << c.id << "/" << c.size;
    EXPECT_STREQ(buffer, c.text) << c.id << "/" << c.size;
    EXPECT_EQ(buffer[c.size], '#') << "wrote past the buffer: " << c.id << "/" << c.size;
  }
  // With size 0 there is no room even for a terminator, so the buffer must stay as it was.
  char buffer[4] = "abc";
  EXPECT_EQ(LoadStringA(module_, 1, buffer, 0), 0);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(LoadStringA(module_, 1, nullptr, 10), 0);
}

TEST_F(ResourcesTest, CustomTypesAreFoundByIdNameAndLanguage) {
  std::vector<std::uint8_t> pattern;
  // The 300 bytes run through every byte value, zeros included, and wrap: i = 37 gives 259 % 256 =
  // 3. A copy that stopped at a zero byte would fail.
  for (int i = 0; i < 300; ++i) pattern.push_back(static_cast<std::uint8_t>(i * 7 % 256));
  EXPECT_EQ(Bytes(MAKEINTRESOURCEA(1001), MAKEINTRESOURCEA(1)), pattern);
  EXPECT_EQ(Bytes(MAKEINTRESOURCEA(1001), MAKEINTRESOURCEA(2)), (std::vector<std::uint8_t>{0, 1, 2, 0xFE, 0xFF}));
  EXPECT_EQ(Bytes("#1001", "#2"), (std::vector<std::uint8_t>{0, 1, 2, 0xFE, 0xFF}));
  EXPECT_EQ(Bytes("texture", "GRAIN"), (std::vector<std::uint8_t>{0x0A, 0x0B, 0x0C}));
  EXPECT_EQ(Bytes(RT_RCDATA, MAKEINTRESOURCEA(11010)), (std::vector<std::uint8_t>{'G', 'u', 'i', 'd', 'e'}));

  // The same type and name hold five bytes when no language is given, and the single byte 0xDE in
  // German.
  HRSRC german = FindResourceExA(module_, MAKEINTRESOURCEA(1001), MAKEINTRESOURCEA(2), 0x0407);
  ASSERT_NE(german, nullptr);
  EXPECT_EQ(SizeofResource(module_, german), 1u);
  EXPECT_EQ(*static_cast<const std::uint8_t*>(LockResource(LoadResource(module_, german))), 0xDE);
  // FALSE is the success value of FreeResource.
  EXPECT_EQ(FreeResource(LoadResource(module_, german)), FALSE);

  // Each row fails at a different depth. 1001/1 exists but not in German, so only the language is
  // reported missing; "TEXTURE" matches a type, so the error is about the name "Sand"; "#x" is no
  // number and matches no name.
  struct Case {
    LPCSTR type;
    LPCSTR name;
    WORD language;
    DWORD error;
  } missing[] = {
      {MAKEINTRESOURCEA(1002), MAKEINTRESOURCEA(1), 0, ERROR_RESOURCE_TYPE_NOT_FOUND},
      {MAKEINTRESOURCEA(1001), MAKEINTRESOURCEA(3), 0, ERROR_RESOURCE_NAME_NOT_FOUND},
      {MAKEINTRESOURCEA(1001), MAKEINTRESOURCEA(1), 0x0407, ERROR_RESOURCE_LANG_NOT_FOUND},
      {"TEXTURE", "Sand", 0, ERROR_RESOURCE_NAME_NOT_FOUND},
      {"#0", "#1", 0, ERROR_RESOURCE_TYPE_NOT_FOUND},
      {"#1001", "#x", 0, ERROR_RESOURCE_NAME_NOT_FOUND},
  };
  for (const auto& c : missing) {
    EXPECT_EQ(FindResourceExA(module_, c.type, c.name, c.language), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST_F(ResourcesTest, BitmapsAreStoredWithoutTheirFileHeader) {
  auto bitmap = Bytes(RT_BITMAP, MAKEINTRESOURCEA(210));
  // 40 bytes of BITMAPINFOHEADER and 16 of pixels. A bitmap file would start with its 14-byte file
  // header, so byte 0 being the info header's size shows that it was dropped. The size is asserted
  // first because the indexes below rely on it.
  ASSERT_EQ(bitmap.size(), 56u);
  EXPECT_EQ(bitmap[0], 40);  // BITMAPINFOHEADER size
  EXPECT_EQ(bitmap[4], 2);   // width
  EXPECT_EQ(bitmap[40], 255);  // first pixel: blue
}

TEST_F(ResourcesTest, HandlesFromElsewhereAreRefused) {
  HMODULE program = GetModuleHandleA(nullptr);
  // A valid handle, but of module_; asking another module for it must fail rather than return the
  // data.
  HRSRC found = FindResourceA(module_, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(1001));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(LoadResource(program, found), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(SizeofResource(program, found), 0u);
  // The address of a local variable serves as a handle that no load ever returned.
  int not_a_module = 0;
  char buffer[16];
  EXPECT_EQ(LoadStringA(reinterpret_cast<HINSTANCE>(&not_a_module), 1, buffer, sizeof buffer), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(FindResourceA(reinterpret_cast<HMODULE>(&not_a_module), MAKEINTRESOURCEA(1), RT_RCDATA), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(ResourcesTest, TheProgramAndLoadedLibrariesServeTheirOwnResources) {
  char buffer[64];
  // A null module means the program itself, so this and the call with the program's handle must
  // agree.
  EXPECT_EQ(LoadStringA(nullptr, 7, buffer, sizeof buffer), 16);
  EXPECT_STREQ(buffer, "from the program");
  EXPECT_EQ(LoadStringA(GetModuleHandleA(nullptr), 7, buffer, sizeof buffer), 16);

  // A resource-only library loaded as code: resources, no entries.
  HMODULE code = LoadLibraryA("testres.dll");
  ASSERT_NE(code, nullptr) << platform::LastModuleLoadError();
  // The data-file load and the code load of one file have separate handles. The second is freed in
  // this test, since TearDown only knows module_.
  EXPECT_NE(code, module_);
  EXPECT_EQ(LoadStringA(code, 17, buffer, sizeof buffer), 12);
  EXPECT_EQ(GetProcAddress(code, MAKEINTRESOURCEA(1)), nullptr);
  EXPECT_TRUE(FreeLibrary(code));
}

// How the status window reads a file's product version.
std::string ProductVersion(const char* path) {
  // Starts at 1 so that the check below sees the call set it to zero.
  DWORD handle = 1;
  DWORD size = GetFileVersionInfoSizeA(path, &handle);
  EXPECT_EQ(handle, 0u);
  if (size == 0) return "(none)";
  std::vector<std::uint8_t> block(size);
  if (!GetFileVersionInfoA(path, 0, size, block.data())) return "(unreadable)";
  LPVOID value = nullptr;
  UINT length = 0;
  // A translation is a pair of WORDs, language and code page, so fewer than 4 bytes cannot hold
  // one.
  if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length) || length < 4) return "(no translation)";
  auto* pair = static_cast<const WORD*>(value);
  char query[64];
  // The pair 0x0409, 0x04E4 gives "\StringFileInfo\040904E4\ProductVersion".
  std::snprintf(query, sizeof query, "\\StringFileInfo\\%04X%04X\\ProductVersion", pair[0], pair[1]);
  if (!VerQueryValueA(block.data(), query, &value, &length)) return "(no product version)";
  EXPECT_EQ(length, std::strlen(static_cast<const char*>(value)) + 1);
  return static_cast<const char*>(value);
}

TEST_F(ResourcesTest, VersionsAreReadFromTheFileWithoutLoadingIt) {
  EXPECT_EQ(ProductVersion("testres.DLL"), "5.6.7.8");
  EXPECT_EQ(ProductVersion("C:\\WINDOWS\\SYSTEM\\TESTRES.DLL"), "5.6.7.8");

  DWORD size = GetFileVersionInfoSizeA("testres.dll", nullptr);
  std::vector<std::uint8_t> block(size);
  ASSERT_TRUE(GetFileVersionInfoA("testres.dll", 0, size, block.data()));
  LPVOID value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &value, &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  VS_FIXEDFILEINFO fixed;
  // Copied out because a byte buffer promises no alignment for the structure.
  std::memcpy(&fixed, value, sizeof fixed);
  EXPECT_EQ(fixed.dwSignature, VS_FFI_SIGNATURE);
  // Each DWORD packs two numbers, the high word first: 0x00010002 and 0x00030004 are version
  // 1.2.3.4. The product version differs, so mixing up the two would show.
  EXPECT_EQ(fixed.dwFileVersionMS, 0x00010002u);
  EXPECT_EQ(fixed.dwFileVersionLS, 0x00030004u);
  EXPECT_EQ(fixed.dwProductVersionMS, 0x00050006u);
  EXPECT_EQ(fixed.dwProductVersionLS, 0x00070008u);
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\stringfileinfo\\040904e4\\companyname", &value, &length));
  EXPECT_STREQ(static_cast<const char*>(value), "Inkhost Test");
  // A failed query must also clear the outputs, which still hold the company name from the query
  // before.
  EXPECT_FALSE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904E4\\LegalCopyright", &value, &length));
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(length, 0u);
  EXPECT_FALSE(VerQueryValueA(block.data(), "\\StringFileInfo", &value, &length));  // a block, no value

  // One byte short of the reported size is refused, not filled in part.
  EXPECT_FALSE(GetFileVersionInfoA("testres.dll", 0, size - 1, block.data()));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(GetFileVersionInfoSizeA("testmod.dll", nullptr), 0u);  // resources, but no version
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
  EXPECT_EQ(GetFileVersionInfoSizeA("C:\\WINDOWS\\SYSTEM\\absent.dll", nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

}  // namespace
