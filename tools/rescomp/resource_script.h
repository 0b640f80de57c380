// The resource script: one statement per line, '#' starts a comment.
//
//   language 0x0409                   language of the resources that follow (default 0, neutral)
//   string 1000 "Paper \"A4\"\n"      a string of the string table (id 0 to 65535)
//   bitmap 210 "frame.bmp"            a bitmap from a .bmp file, stored without its file header
//   rcdata 11010 file "guide.txt"     RT_RCDATA from a file ...
//   rcdata 11011 hex "00 01 ff"       ... or from bytes given in hex (blanks optional)
//   resource 1001 1 file "grain.bin"  a resource of a custom type: a number or a "NAME"
//   fileversion 1.2.3.4               the version resource's fixed numbers ...
//   productversion 1.2.3.4
//   versionstring "CompanyName" "Maker"   ... and its strings (in the script's code page)
//   codepage 932                      first statement only: the module's code page (1252 by default)
//   icon 101 "printer.ico"            an icon group and its images (RT_ICON, numbered from 1) ...
//   cursor 102 "hand.cur"             ... a cursor group and its images (RT_CURSOR, hot spot first)
//   dialog 159 0 0 180 60 "Caption" [style S] [exstyle S] [font 8 "MS Sans Serif"] [class "Name"] [menu ID]
//     control button 1 40 36 50 14 "Sim" style BS_DEFPUSHBUTTON|WS_TABSTOP
//     control "InkMeter" 1020 7 7 30 50 "" [style S] [exstyle S]
//   end                               a dialog template (DLGTEMPLATE, DS_SETFONT always)
//   menu 801                          a menu template: popup "text" ... end, item "text" ID
//     popup "&File"                   [grayed] [inactive] [checked] [menubreak] [menubarbreak] [help],
//       item "&Open" 900              separator
//     end
//   end
//   toolbar 128 16 15                 a toolbar resource (type 241): button ID, separator
//     button 900
//   end
//
// Script text is UTF-8, converted into the module's code page (a character
// the code page lacks is an error); \xHH gives a byte of the code page as it
// stands. Dialog and menu texts are stored in UTF-16, as the standard
// layouts have them. Control classes are button, edit, static, listbox,
// scrollbar, combobox or a quoted class name; a control's text may instead be
// a resource id (an icon's, say). Controls are always WS_CHILD | WS_VISIBLE;
// styles are names (WS_, DS_, BS_, ES_, SS_, LVS_) or numbers joined by '|'.
//
// Ids are decimal or 0x-prefixed hexadecimal, 1 to 65535; bitmaps, rcdata and
// resources may instead be named by a quoted name (compared without regard
// to case). Quoted texts take the escapes \" \\ \n \r \t and \xHH. Files are named
// relative to the script. Errors name the script line.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rescomp {

// A type or a name: an id, or (id 0) a name in upper case.
struct ResourceKey {
  std::uint16_t id = 0;
  std::string name;
  bool operator==(const ResourceKey&) const = default;
};

struct ScriptResource {
  ResourceKey type;
  ResourceKey name;
  std::uint16_t language = 0;
  std::vector<std::uint8_t> data;
  int line = 0;
};

struct ScriptString {
  std::uint16_t id = 0;
  std::uint16_t language = 0;
  std::string text;
  int line = 0;
};

struct VersionInfo {
  bool present = false;
  std::uint16_t language = 0;
  std::uint16_t code_page = 1252;
  std::uint16_t file_version[4] = {0, 0, 0, 0};
  std::uint16_t product_version[4] = {0, 0, 0, 0};
  std::vector<std::pair<std::string, std::string>> strings;  // in script order
};

struct ResourceScript {
  std::vector<ScriptResource> resources;
  std::vector<ScriptString> strings;
  VersionInfo version;
};

// Reads a file named in the script (relative to the script); false when it
// cannot, with `reason` naming the file and saying why (or left empty).
using FileReader =
    std::function<bool(const std::string& path, std::vector<std::uint8_t>& contents, std::string& reason)>;

struct ParseResult {
  std::optional<ResourceScript> script;
  std::string error;  // "<script name>:<line>: <what is wrong>"
};

ParseResult ParseResourceScript(const std::string& text, const std::string& script_name, const FileReader& read_file);

// The module's resource table (see platform/internal/resource_table.h), or
// nullopt with `error` set when it would not fit the table's limits.
std::optional<std::vector<std::uint8_t>> BuildResourceTable(const ResourceScript& script, std::string& error);

// A C++ source that defines the exported table in its section.
std::string GenerateTableSource(const std::vector<std::uint8_t>& table, const std::string& script_name);

}  // namespace rescomp
