/*
 * Drives the resource script compiler from script text to finished bytes and checks both ends.
 * Scripts that should fail go through Parse alone, and their whole error message is compared.
 * Scripts that should pass go on through BuildResourceTable, and the platform's own ResourceTable
 * reads the result back, so compiler and reader are held to one format. Dialogs, strings and
 * version data are decoded by platform readers, while menus, toolbars and icon groups are compared
 * byte by byte. Files named in scripts come from the shared map g_files, which the icon test
 * extends before it parses.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/internal/resource_table.h"
#include "platform/internal/version_block.h"
#include "platform/resources.h"
#include "platform/ui/dialog_template.h"
#include "tools/rescomp/resource_script.h"

namespace {

// Files a script may name, kept in memory.
std::map<std::string, std::vector<std::uint8_t>> g_files = {
    {"data.bin", {1, 2, 3}},
    {"pixel.bmp", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0,
                   0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 8, 7, 0}},
    {"text.txt", {'n', 'o', 't', ' ', 'a', ' ', 'b', 'm', 'p'}},
};

// Leaves the error text unset when the name is missing. The parser still reports it in its own
// words, as the "missing.bin" case below expects.
bool read_file(const std::string& path, std::vector<std::uint8_t>& out, std::string&) {
  auto it = g_files.find(path);
  if (it == g_files.end()) return false;
  out = it->second;
  return true;
}

// The name "test.rsc" is fixed here because the expected messages in the error tables begin with
// it; change both together.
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
  // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the streamed
  // script tells which case failed.
  for (const auto& c : cases) {
    auto result = Parse(c.script);
    EXPECT_FALSE(result.script) << c.script;
    EXPECT_EQ(result.error, c.error) << c.script;
  }
}

TEST(ResourceScript, TheCompiledTableReadsBackThroughThePlatform) {
  // Strings are stored in blocks of 16: id n goes to block n / 16 + 1, slot n % 16. So string 0 is
  // slot 0 of block 1, and string 31 is slot 15 of block 2.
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
  // The offset check further down subtracts bytes->data() from an entry's data pointer, which has
  // a meaning only while entries point into this buffer. Keep bytes alive and unchanged as long as
  // the table is in use.
  auto table = platform::internal::ResourceTable::Parse(*bytes);
  ASSERT_TRUE(table);
  DWORD find_error = 0;
  // Passes no language, so the entries are found without naming the 0x0409 that the script sets.
  auto find = [&](LPCSTR type, LPCSTR name) { return table->Find(type, name, std::nullopt, find_error); };

  auto* block1 = find(RT_STRING, MAKEINTRESOURCEA(1));
  ASSERT_NE(block1, nullptr);
  EXPECT_EQ(platform::internal::StringFromBlock(block1->data, 0), "zero");
  // String 1 is not in the script, but its slot in block 1 exists and must read as empty.
  EXPECT_EQ(platform::internal::StringFromBlock(block1->data, 1), "");
  auto* block2 = find(RT_STRING, MAKEINTRESOURCEA(2));
  ASSERT_NE(block2, nullptr);
  EXPECT_EQ(platform::internal::StringFromBlock(block2->data, 15), "end of block 2");
  EXPECT_EQ(block2->language, 0x0409);

  auto* data = find(RT_RCDATA, MAKEINTRESOURCEA(1));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::vector<std::uint8_t>(data->data.begin(), data->data.end()), g_files["data.bin"]);
  // Resource data must start at a multiple of 8 bytes from the start of the table.
  EXPECT_EQ(static_cast<std::size_t>(data->data.data() - bytes->data()) % 8, 0u);
  // The script spells the type "Grain"; the lookup in lower case must still find it. The same
  // holds for the name "Named" below.
  auto* grain = find("grain", MAKEINTRESOURCEA(4));
  ASSERT_NE(grain, nullptr);
  EXPECT_EQ(grain->data.size(), 2u);
  auto* named = find(MAKEINTRESOURCEA(1001), "named");
  ASSERT_NE(named, nullptr);
  // hex "" is a valid resource of no bytes: it is found, with empty data, rather than reported as
  // missing.
  EXPECT_TRUE(named->data.empty());
  auto* bitmap = find(RT_BITMAP, MAKEINTRESOURCEA(2));
  ASSERT_NE(bitmap, nullptr);
  // A bitmap resource is the BMP file without its 14-byte file header.
  EXPECT_EQ(bitmap->data.size(), g_files["pixel.bmp"].size() - 14);

  // The version statements carry no id; the compiler gathers them into one resource with the name
  // 1.
  auto* version = find(RT_VERSION, MAKEINTRESOURCEA(1));
  ASSERT_NE(version, nullptr);
  ASSERT_TRUE(platform::internal::ValidateVersionBlock(version->data));
  const void* value = nullptr;
  UINT length = 0;
  // The key joins language and code page in hex: 0409 from the language statement and 04E4, which
  // is 1252, the code page in force when the script has no codepage statement.
  ASSERT_TRUE(platform::internal::QueryVersionBlock(version->data.data(), "\\StringFileInfo\\040904E4\\ProductVersion",
                                                    &value, &length));
  EXPECT_STREQ(static_cast<const char*>(value), "9.8.7.6");

  // The generated source defines the table under its symbol in its section.
  std::string source = rescomp::GenerateTableSource(*bytes, "test.rsc");
  EXPECT_NE(source.find("section(\"inkhost_resources\")"), std::string::npos);
  // The array's declared length must equal the number of bytes in the table.
  EXPECT_NE(source.find("InkhostResourceTable[" + std::to_string(bytes->size()) + "]"), std::string::npos);
}

// Type 6 is RT_STRING, and string 1 falls in block 1 (1 / 16 + 1), so both statements claim type
// 6, name 1. Parsing accepts the script; the clash comes out in BuildResourceTable, whose message
// therefore has no script line in it.
TEST(ResourceScript, ACustomResourceMayNotTakeTheStringTablesPlace) {
  auto result = Parse("string 1 \"a\"\nresource 6 1 hex \"00\"\n");
  ASSERT_TRUE(result.script) << result.error;
  std::string error;
  EXPECT_FALSE(rescomp::BuildResourceTable(*result.script, error));
  EXPECT_EQ(error, "resource of type 6 and name 1 given twice");
}

}  // namespace

namespace templates {

// Compiles the script, reads the table back and looks up one resource. A script that does not
// parse, or a resource that is not found, records a test failure and gives an empty vector, so a
// caller that indexes the result should check its size first.
std::vector<std::uint8_t> resource_bytes(const std::string& script, LPCSTR type, LPCSTR name) {
  auto result = Parse(script);
  EXPECT_TRUE(result.script) << result.error;
  if (!result.script) return {};
  std::string error;
  auto bytes = rescomp::BuildResourceTable(*result.script, error);
  EXPECT_TRUE(bytes) << error;
  auto table = platform::internal::ResourceTable::Parse(*bytes);
  DWORD find_error = 0;
  auto* found = table->Find(type, name, std::nullopt, find_error);
  EXPECT_TRUE(found) << script;
  if (!found) return {};
  // Returns a copy, because the table and its buffer are local and end with this call.
  return std::vector<std::uint8_t>(found->data.begin(), found->data.end());
}

TEST(ResourceScript, DialogItemsSurviveTheCompilerAndTheDialogReader) {
  // The script holds UTF-8, while the reader is asked for code page 1252. The title's \xC3\xA9
  // must therefore come back as the single byte \xE9.
  auto bytes = resource_bytes(
      "dialog 159 0 0 180 60 \"Pr\xC3\xA9-visualiza\xC3\xA7\xC3\xA3o\" style WS_POPUP|WS_CAPTION|DS_MODALFRAME font 8 \"MS Sans Serif\"\n"
      "  control static -1 7 7 160 16 \"Deseja imprimir?\"\n"
      "  control button 1 40 36 50 14 \"Sim\" style BS_DEFPUSHBUTTON|WS_TABSTOP|WS_GROUP\n"
      "  control button 2 96 36 50 14 \"N\xC3\xA3o\" style WS_TABSTOP\n"
      "  control edit 1007 7 20 60 12 \"\" style WS_BORDER|ES_AUTOHSCROLL|WS_TABSTOP exstyle WS_EX_CLIENTEDGE\n"
      "  control \"InkMeter\" 1020 -4 0 30 50 \"\" style 0x5\n"
      "  control static 21 0 0 20 20 101 style SS_ICON\n"
      "end\n",
      RT_DIALOG, MAKEINTRESOURCEA(159));
  auto dialog = platform::ui::ReadDialogTemplate(bytes, 1252);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->title, "Pr\xE9-visualiza\xE7\xE3o");
  // The first three values are WS_POPUP, WS_CAPTION and DS_MODALFRAME from the script. The last,
  // 0x40, is DS_SETFONT, which the script never names: the font clause brings it in.
  EXPECT_EQ(dialog->style, 0x80000000u | 0x00C00000u | 0x80u | 0x40u);
  EXPECT_EQ(dialog->face, "MS Sans Serif");
  EXPECT_EQ(dialog->point_size, 8);
  EXPECT_EQ(dialog->cx, 180);
  EXPECT_EQ(dialog->cy, 60);
  // Each expected style includes 0x50000000, WS_CHILD|WS_VISIBLE, which the compiler adds to what
  // the script gives. For button 1 that makes 0x50000000 + WS_GROUP 0x20000 + WS_TABSTOP 0x10000 +
  // BS_DEFPUSHBUTTON 1 = 0x50030001. Negative numbers must also survive: id -1 and the x of -4.
  struct Row {
    int id;
    const char* class_name;
    const char* text;
    DWORD style;
    DWORD ex_style;
    short x, y, cx, cy;
  } rows[] = {{-1, "Static", "Deseja imprimir?", 0x50000000, 0, 7, 7, 160, 16},
              {1, "Button", "Sim", 0x50030001, 0, 40, 36, 50, 14},
              {2, "Button", "N\xE3o", 0x50010000, 0, 96, 36, 50, 14},
              {1007, "Edit", "", 0x50810080, 0x200, 7, 20, 60, 12},
              {1020, "InkMeter", "", 0x50000005, 0, -4, 0, 30, 50}};
  // Must stop the test on a mismatch, since the code below indexes items up to 5. The rows cover
  // the first five; the sixth has a number for its title and is checked separately.
  ASSERT_EQ(dialog->items.size(), 6u);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const auto& item = dialog->items[i];
    EXPECT_EQ(item.id, rows[i].id) << i;
    EXPECT_EQ(item.class_name, rows[i].class_name) << i;
    EXPECT_EQ(item.title.text, rows[i].text) << i;
    EXPECT_EQ(item.style, rows[i].style) << i;
    EXPECT_EQ(item.ex_style, rows[i].ex_style) << i;
    EXPECT_EQ(item.x, rows[i].x) << i;
    EXPECT_EQ(item.y, rows[i].y) << i;
    EXPECT_EQ(item.cx, rows[i].cx) << i;
    EXPECT_EQ(item.cy, rows[i].cy) << i;
  }
  // An unquoted 101 in the place of the text is a resource number, as an SS_ICON control needs,
  // and not the text "101".
  EXPECT_TRUE(dialog->items[5].title.is_ordinal);
  EXPECT_EQ(dialog->items[5].title.ordinal, 101);
}

TEST(ResourceScript, ScriptTextGoesIntoTheModulesCodePage) {
  // "Página" in UTF-8 is 7 bytes; in code page 1252 it is 6.
  auto block = resource_bytes("string 1 \"P\xC3\xA1gina\"\n", RT_STRING, MAKEINTRESOURCEA(1));
  EXPECT_EQ(platform::internal::StringFromBlock(block, 1), "P\xE1gina");
  // Three characters of three UTF-8 bytes each become two bytes each in code page 932. The second
  // byte may look like ASCII, as 'y', '[' and 'W' do here.
  auto japanese = resource_bytes("codepage 932\nstring 1 \"\xE3\x83\x9A\xE3\x83\xBC\xE3\x82\xB8\"\n", RT_STRING,
                                 MAKEINTRESOURCEA(1));
  EXPECT_EQ(platform::internal::StringFromBlock(japanese, 1), "\x83y\x81[\x83W");
  // An escape gives a byte of the code page as it stands.
  auto raw = resource_bytes("string 1 \"\\xE1\"\n", RT_STRING, MAKEINTRESOURCEA(1));
  EXPECT_EQ(platform::internal::StringFromBlock(raw, 1), "\xE1");
  // The limits of conversion: a character the code page lacks, bytes that are not UTF-8, and a
  // codepage statement that comes after text. In the last case the escape puts in \x83 as it
  // stands, but in code page 932 that byte opens a two-byte character, so alone it is not text.
  struct Case {
    const char* script;
    const char* error;
  } cases[] = {
      {"codepage 932\nstring 1 \"P\xC3\xA1gina\"", "test.rsc:2: the text is not UTF-8 or has a character that code page 932 lacks"},
      {"string 1 \"\xE3\x83\x9A\"", "test.rsc:1: the text is not UTF-8 or has a character that code page 1252 lacks"},
      {"string 1 \"\xFF\"", "test.rsc:1: the text is not UTF-8 or has a character that code page 1252 lacks"},
      {"string 1 \"a\"\ncodepage 932", "test.rsc:2: codepage comes first in a script, once"},
      {"codepage 437", "test.rsc:1: the code page is 1252 or 932"},
      {"codepage 932\ndialog 1 0 0 10 10 \"\\x83\"\nend", "test.rsc:2: the text is not text of code page 932"},
  };
  for (const auto& c : cases) {
    auto result = Parse(c.script);
    EXPECT_FALSE(result.script) << c.script;
    EXPECT_EQ(result.error, c.error) << c.script;
  }
}

TEST(ResourceScript, MenusAndToolbarsInTheirStandardLayouts) {
  auto menu = resource_bytes(
      "menu 801\n"
      "  popup \"A\"\n"
      "    item \"B\" 900 checked\n"
      "    separator\n"
      "    item \"C\" 901 grayed\n"
      "  end\n"
      "  item \"D\" 902\n"
      "end\n",
      RT_MENU, MAKEINTRESOURCEA(801));
  // Each item is a little-endian flags word, an id word (900 is 0x0384) and UTF-16 text ending in
  // a zero word; a popup has no id word. Flags add up: 0x80 marks the last item of its level and
  // 0x01 a grayed one, giving 0x81 for "C". A separator is flags, id and text all zero.
  std::vector<std::uint8_t> expected{
      0, 0, 0, 0,                          // header
      0x10, 0, 'A', 0, 0, 0,               // popup "A"
      0x08, 0, 0x84, 0x03, 'B', 0, 0, 0,   // 900, checked
      0, 0, 0, 0, 0, 0,                    // separator
      0x81, 0, 0x85, 0x03, 'C', 0, 0, 0,   // 901, grayed, last of the popup
      0x80, 0, 0x86, 0x03, 'D', 0, 0, 0};  // 902, last of the bar
  EXPECT_EQ(menu, expected);
  auto toolbar = resource_bytes("toolbar 128 16 15\n  button 900\n  separator\n  button 901\nend\n",
                                MAKEINTRESOURCEA(241), MAKEINTRESOURCEA(128));
  // Little-endian words: version 1, width 16, height 15, item count 3, then one id per item. The
  // separator counts as an item and is stored as id 0.
  EXPECT_EQ(toolbar, (std::vector<std::uint8_t>{1, 0, 16, 0, 15, 0, 3, 0, 0x84, 3, 0, 0, 0x85, 3}));
}

// An .ico or .cur file of two images with made-up bitmap headers.
std::vector<std::uint8_t> icon_file(bool cursor) {
  // The 6-byte file header: a reserved zero word, the type (1 for icons, 2 for cursors) and the
  // image count.
  std::vector<std::uint8_t> file{0, 0, static_cast<std::uint8_t>(cursor ? 2 : 1), 0, 2, 0};
  // Writes a 16-byte directory entry. The words a and b are planes and bit count in an .ico file
  // but the hot spot's x and y in a .cur file. Only the low byte of bytes and offset is written,
  // so both must stay below 256.
  auto entry = [&](std::uint8_t size, std::uint16_t a, std::uint16_t b, std::uint32_t bytes, std::uint32_t offset) {
    std::uint8_t e[16] = {size, size, 0, 0, static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(a >> 8),
                          static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(b >> 8),
                          static_cast<std::uint8_t>(bytes), 0, 0, 0, static_cast<std::uint8_t>(offset), 0, 0, 0};
    file.insert(file.end(), e, e + 16);
  };
  // The images start after the header and two entries, 6 + 2 * 16 = 38; the second follows at 38 +
  // 20 = 58. These offsets must match the sizes and order of the image calls below.
  entry(16, 5, 6, 20, 38);
  entry(32, 7, 8, 24, 58);
  // Fills in just the header fields the group needs: size 40, one plane at byte 12 and the bit
  // count at byte 14. The rest is filler, and size must be at least 16 for the writes to fit.
  auto image = [&](std::uint16_t bits, std::size_t size) {
    std::vector<std::uint8_t> header(size, 0xAB);
    header[0] = 40;
    header[1] = header[2] = header[3] = 0;
    header[12] = 1;
    header[13] = 0;
    header[14] = static_cast<std::uint8_t>(bits);
    header[15] = 0;
    file.insert(file.end(), header.begin(), header.end());
  };
  image(4, 20);
  image(8, 24);
  return file;
}

TEST(ResourceScript, IconAndCursorFilesBecomeImagesAndTheirGroups) {
  g_files["two.ico"] = icon_file(false);
  g_files["two.cur"] = icon_file(true);
  const std::string script = "icon 1 \"two.ico\"\ncursor \"Hand\" \"two.cur\"\nicon 2 \"two.ico\"\n";
  auto group = resource_bytes(script, MAKEINTRESOURCEA(14), MAKEINTRESOURCEA(1));
  std::vector<std::uint8_t> expected_group{0, 0, 1, 0, 2, 0,                            // icons, two entries
                                           16, 16, 0, 0, 1, 0, 4, 0, 20, 0, 0, 0, 1, 0,  // planes and bits from the image
                                           32, 32, 0, 0, 1, 0, 8, 0, 24, 0, 0, 0, 2, 0};
  // The directory entries claim 5 and 6 for the first image, while its bitmap header says 1 plane
  // and 4 bits; the group must carry the header's values.
  EXPECT_EQ(group, expected_group);
  // The second icon's images continue the numbering.
  auto second = resource_bytes(script, MAKEINTRESOURCEA(14), MAKEINTRESOURCEA(2));
  ASSERT_EQ(second.size(), expected_group.size());
  // A group is a 6-byte header and 14-byte entries, each ending in its image id. The ids are thus
  // at 6 + 12 = 18 and 18 + 14 = 32.
  EXPECT_EQ(second[18], 3);
  EXPECT_EQ(second[32], 4);
  auto image = resource_bytes(script, MAKEINTRESOURCEA(3), MAKEINTRESOURCEA(2));
  EXPECT_EQ(image.size(), 24u);
  // Cursor images have a numbering of their own: they are 1 and 2 although the icon before them in
  // the script already uses those ids under type 3.
  auto cursor_group = resource_bytes(script, MAKEINTRESOURCEA(12), "HAND");
  std::vector<std::uint8_t> expected_cursors{0, 0, 2, 0, 2, 0,
                                             16, 0, 32, 0, 1, 0, 4, 0, 24, 0, 0, 0, 1, 0,  // height doubled, hot spot counted
                                             32, 0, 64, 0, 1, 0, 8, 0, 28, 0, 0, 0, 2, 0};
  EXPECT_EQ(cursor_group, expected_cursors);
  auto cursor = resource_bytes(script, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(1));
  ASSERT_EQ(cursor.size(), 24u);
  // A cursor image resource starts with the hot spot as two words, here 5 and 6, before the bitmap
  // header that opens with 40. Those 4 bytes explain 24 instead of the file's 20.
  EXPECT_EQ(std::vector<std::uint8_t>(cursor.begin(), cursor.begin() + 5), (std::vector<std::uint8_t>{5, 0, 6, 0, 40}));

  auto cut = icon_file(false);
  // The first image ends at byte 58 and the second needs bytes 58 to 82, so at 60 only the second
  // is cut.
  cut.resize(60);
  g_files["cut.ico"] = cut;
  g_files["cursor.ico"] = icon_file(true);
  // The type word in the file decides, not the extension: cursor.ico holds cursors and is refused
  // as an icon. In the last case icon 1 has already taken type 3, name 2 for its second image, so
  // an explicit resource there is a duplicate.
  struct Case {
    const char* script;
    const char* error;
  } cases[] = {
      {"icon 1 \"cut.ico\"", "test.rsc:1: \"cut.ico\": image 2 of the icon file lies outside it"},
      {"icon 1 \"cursor.ico\"", "test.rsc:1: \"cursor.ico\": not an .ico file"},
      {"cursor 1 \"data.bin\"", "test.rsc:1: \"data.bin\": not an .cur file"},
      {"icon 1 \"two.ico\"\nresource 3 2 hex \"00\"", "test.rsc:2: resource already defined at line 1"},
  };
  for (const auto& c : cases) {
    auto result = Parse(c.script);
    EXPECT_FALSE(result.script) << c.script;
    EXPECT_EQ(result.error, c.error) << c.script;
  }
}

TEST(ResourceScript, BlockErrorsNameTheLine) {
  struct Case {
    const char* script;
    const char* error;
  } cases[] = {
      {"dialog 1 0 0 10 10 \"x\"\ncontrol button 1 0 0 1 1 \"a\"", "test.rsc:2: dialog of line 1 has no 'end'"},
      {"control button 1 0 0 1 1 \"a\"", "test.rsc:1: 'control' outside a dialog, menu or toolbar"},
      {"dialog 1 0 0 10 10 \"x\"\nstring 1 \"a\"", "test.rsc:2: 'string' inside a dialog (controls only, then 'end')"},
      {"dialog 1 0 0 10 10 \"x\" style WS_BOGUS\nend", "test.rsc:1: unknown style 'WS_BOGUS'"},
      {"dialog 1 0 0 10 10 \"x\" font 8\nend", "test.rsc:1: 'font' needs a value"},
      {"dialog 1 0 0 10 10 \"x\"\ncontrol knob 1 0 0 1 1 \"a\"\nend",
       "test.rsc:2: unknown control class 'knob' (button, edit, static, listbox, scrollbar, combobox or \"Name\")"},
      {"dialog 1 0 0 10 10 \"x\"\ncontrol button -2 0 0 1 1 \"a\"\nend", "test.rsc:2: bad control id '-2' (-1 to 65535)"},
      {"menu 1\nend", "test.rsc:2: an empty menu"},
      {"menu 1\npopup \"a\"\nend\nend", "test.rsc:3: an empty popup"},
      {"menu 1\nitem \"a\" 5 bold\nend", "test.rsc:2: unknown menu option 'bold'"},
      {"toolbar 1 16 15\nitem \"a\" 1\nend", "test.rsc:2: 'item' inside a toolbar (button, separator, end)"},
      {"dialog 1 0 0 10 10 \"x\"\nend\ndialog 1 0 0 10 10 \"y\"\nend", "test.rsc:4: resource already defined at line 1"},
  };
  for (const auto& c : cases) {
    auto result = Parse(c.script);
    EXPECT_FALSE(result.script) << c.script;
    EXPECT_EQ(result.error, c.error) << c.script;
  }
}

}  // namespace templates
