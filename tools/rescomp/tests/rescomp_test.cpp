#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/internal/resource_table.h"
#include "platform/internal/version_block.h"
#include "platform/resources.h"
#include "tools/rescomp/resource_script.h"

namespace {

// Files a script may name, kept in memory.
std::map<std::string, std::vector<std::uint8_t>> g_files = {
    {"data.bin", {1, 2, 3}},
    {"pixel.bmp", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0,
                   0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 8, 7, 0}},
    {"text.txt", {'n', 'o', 't', ' ', 'a', ' ', 'b', 'm', 'p'}},
};

bool read_file(const std::string& path, std::vector<std::uint8_t>& out, std::string&) {
  auto it = g_files.find(path);
  if (it == g_files.end()) return false;
  out = it->second;
  return true;
}

rescomp::ParseResult Parse(const std::string& text) { return rescomp::ParseResourceScript(text, "test.rsc", read_file); }

TEST(ResourceScript, ErrorsNameTheLineAndWhatIsWrong) {
  struct Case {
    const char* script;
    const char* error;
  } cases[] = {
      {"# fine\nfrobnicate 1", "test.rsc:2: unknown statement 'frobnicate'"},
      {"string 1 \"open", "test.rsc:1: unterminated string"},
      {"string 1 \"bad \\q\"", "test.rsc:1: unknown escape \\q"},
      {"string 1 \"\\x4\"", "test.rsc:1: \\x needs two hex digits"},
      {"string 70000 \"x\"", "test.rsc:1: bad string id '70000' (0 to 65535)"},
      {"string 1 text", "test.rsc:1: the text must be in double quotes"},
      {"string 1 \"a\"\n\nstring 1 \"b\"", "test.rsc:3: string 1 already defined at line 1"},
      {"string 1", "test.rsc:1: usage: string ID \"text\""},
      {"rcdata 0 hex \"00\"", "test.rsc:1: bad rcdata id '0' (1 to 65535)"},
      {"rcdata 0x1g hex \"00\"", "test.rsc:1: bad rcdata id '0x1g' (1 to 65535)"},
      {"rcdata 1 hex \"0 1\"", "test.rsc:1: hex digits come in pairs"},
      {"rcdata 1 hex \"zz\"", "test.rsc:1: bad hex digit 'z'"},
      {"rcdata 1 base64 \"AA==\"", "test.rsc:1: data comes from 'file \"path\"' or 'hex \"bytes\"'"},
      {"rcdata 1 file \"missing.bin\"", "test.rsc:1: cannot read \"missing.bin\""},
      {"rcdata \"#5\" hex \"00\"", "test.rsc:1: bad rcdata id name \"#5\""},
      {"rcdata 5 hex \"00\"\nrcdata 5 file \"data.bin\"", "test.rsc:2: resource already defined at line 1"},
      {"bitmap 1 \"text.txt\"", "test.rsc:1: \"text.txt\" is not a BMP file"},
      {"resource 0 1 hex \"00\"", "test.rsc:1: bad type '0' (1 to 65535)"},
      {"fileversion 1.2.3", "test.rsc:1: a version is four numbers: 1.2.3.4"},
      {"fileversion 1.2.3.70000", "test.rsc:1: bad version number '70000' (0 to 65535)"},
      {"fileversion 1.2.3.4\nfileversion 1.2.3.4", "test.rsc:2: fileversion given twice"},
      {"versionstring \"A\" \"x\"\nversionstring \"a\" \"y\"", "test.rsc:2: version string \"a\" given twice"},
      {"language 65536", "test.rsc:1: bad language '65536' (0 to 65535)"},
      {"\"string\" 1 \"x\"", "test.rsc:1: a statement starts with a keyword"},
  };
  for (const auto& c : cases) {
    auto result = Parse(c.script);
    EXPECT_FALSE(result.script) << c.script;
    EXPECT_EQ(result.error, c.error) << c.script;
  }
}

TEST(ResourceScript, TheCompiledTableReadsBackThroughThePlatform) {
  auto result = Parse(
      "language 0x0409 # English\n"
      "string 0 \"zero\"\n"
      "string 31 \"end of block 2\"\n"
      "rcdata 1 file \"data.bin\"\n"
      "resource \"Grain\" 4 hex \"ab cd\"\n"
      "resource 1001 \"Named\" hex \"\"\n"
      "bitmap 2 \"pixel.bmp\"\n"
      "productversion 9.8.7.6\n"
      "versionstring \"ProductVersion\" \"9.8.7.6\"\n");
  ASSERT_TRUE(result.script) << result.error;
  std::string error;
  auto bytes = rescomp::BuildResourceTable(*result.script, error);
  ASSERT_TRUE(bytes) << error;
  auto table = platform::internal::ResourceTable::Parse(*bytes);
  ASSERT_TRUE(table);
  DWORD find_error = 0;
  auto find = [&](LPCSTR type, LPCSTR name) { return table->Find(type, name, std::nullopt, find_error); };

  auto* block1 = find(RT_STRING, MAKEINTRESOURCEA(1));
  ASSERT_NE(block1, nullptr);
  EXPECT_EQ(platform::internal::StringFromBlock(block1->data, 0), "zero");
  EXPECT_EQ(platform::internal::StringFromBlock(block1->data, 1), "");
  auto* block2 = find(RT_STRING, MAKEINTRESOURCEA(2));
  ASSERT_NE(block2, nullptr);
  EXPECT_EQ(platform::internal::StringFromBlock(block2->data, 15), "end of block 2");
  EXPECT_EQ(block2->language, 0x0409);

  auto* data = find(RT_RCDATA, MAKEINTRESOURCEA(1));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::vector<std::uint8_t>(data->data.begin(), data->data.end()), g_files["data.bin"]);
  EXPECT_EQ(static_cast<std::size_t>(data->data.data() - bytes->data()) % 8, 0u);
  auto* grain = find("grain", MAKEINTRESOURCEA(4));
  ASSERT_NE(grain, nullptr);
  EXPECT_EQ(grain->data.size(), 2u);
  auto* named = find(MAKEINTRESOURCEA(1001), "named");
  ASSERT_NE(named, nullptr);
  EXPECT_TRUE(named->data.empty());
  auto* bitmap = find(RT_BITMAP, MAKEINTRESOURCEA(2));
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->data.size(), g_files["pixel.bmp"].size() - 14);

  auto* version = find(RT_VERSION, MAKEINTRESOURCEA(1));
  ASSERT_NE(version, nullptr);
  ASSERT_TRUE(platform::internal::ValidateVersionBlock(version->data));
  const void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(platform::internal::QueryVersionBlock(version->data.data(), "\\StringFileInfo\\040904E4\\ProductVersion",
                                                    &value, &length));
  EXPECT_STREQ(static_cast<const char*>(value), "9.8.7.6");

  // The generated source defines the table under its symbol in its section.
  std::string source = rescomp::GenerateTableSource(*bytes, "test.rsc");
  EXPECT_NE(source.find("section(\"inkhost_resources\")"), std::string::npos);
  EXPECT_NE(source.find("InkhostResourceTable[" + std::to_string(bytes->size()) + "]"), std::string::npos);
}

TEST(ResourceScript, ACustomResourceMayNotTakeTheStringTablesPlace) {
  auto result = Parse("string 1 \"a\"\nresource 6 1 hex \"00\"\n");
  ASSERT_TRUE(result.script) << result.error;
  std::string error;
  EXPECT_FALSE(rescomp::BuildResourceTable(*result.script, error));
  EXPECT_EQ(error, "resource of type 6 and name 1 given twice");
}

}  // namespace
