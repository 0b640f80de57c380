#include "tools/rescomp/resource_script.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string_view>
#include <tuple>

#include "platform/byte_order.h"
#include "platform/internal/resource_table.h"
#include "tools/rescomp/script_text.h"
#include "tools/rescomp/template_writers.h"

namespace rescomp {
namespace {

constexpr std::uint16_t kStringType = 6;
constexpr std::uint16_t kBitmapType = 2;
constexpr std::uint16_t kDataType = 10;
constexpr std::uint16_t kVersionType = 16;
constexpr std::uint16_t kCursorType = 1;
constexpr std::uint16_t kIconType = 3;
constexpr std::uint16_t kMenuType = 4;
constexpr std::uint16_t kDialogType = 5;
constexpr std::uint16_t kCursorGroupType = 12;
constexpr std::uint16_t kIconGroupType = 14;
constexpr std::uint16_t kToolbarType = 241;
constexpr std::size_t kMaximumNameLength = 255;

struct Token {
  std::string text;
  bool quoted = false;
};

class LineError {
 public:
  explicit LineError(std::string message) : message(std::move(message)) {}
  std::string message;
};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Literal script text (UTF-8) goes into the code page; \xHH escapes are bytes of the code page already.
void flush_literal(std::string& literal, std::string& text, std::uint16_t code_page) {
  if (literal.empty()) return;
  auto converted = CodePageFromUtf8(literal, code_page);
  if (!converted)
    throw LineError("the text is not UTF-8 or has a character that code page " + std::to_string(code_page) + " lacks");
  text += *converted;
  literal.clear();
}

std::vector<Token> tokenize(std::string_view line, std::uint16_t code_page) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      Token token{"", true};
      std::string literal;
      ++i;
      for (;;) {
        if (i >= line.size()) throw LineError("unterminated string");
        char d = line[i++];
        if (d == '"') break;
        if (static_cast<unsigned char>(d) < 0x20 && d != '\t') throw LineError("control character in a string");
        if (d != '\\') {
          literal += d;
          continue;
        }
        flush_literal(literal, token.text, code_page);
        if (i >= line.size()) throw LineError("unterminated string");
        char e = line[i++];
        switch (e) {
          case '"': token.text += '"'; break;
          case '\\': token.text += '\\'; break;
          case 'n': token.text += '\n'; break;
          case 'r': token.text += '\r'; break;
          case 't': token.text += '\t'; break;
          case 'x': {
            int high = i < line.size() ? hex_value(line[i]) : -1;
            int low = i + 1 < line.size() ? hex_value(line[i + 1]) : -1;
            if (high < 0 || low < 0) throw LineError("\\x needs two hex digits");
            token.text += static_cast<char>(high * 16 + low);
            i += 2;
            break;
          }
          default:
            throw LineError(std::string("unknown escape \\") + e);
        }
      }
      flush_literal(literal, token.text, code_page);
      tokens.push_back(std::move(token));
    } else {
      Token token;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '"' &&
             line[i] != '#')
        token.text += line[i++];
      tokens.push_back(std::move(token));
    }
  }
  return tokens;
}

// A number: decimal or 0x-prefixed hexadecimal, within [low, high].
std::uint32_t number(const Token& token, std::uint32_t low, std::uint32_t high, const char* what) {
  const std::string& text = token.text;
  std::uint64_t value = 0;
  bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  std::size_t start = hex ? 2 : 0;
  bool ok = !token.quoted && text.size() > start && text.size() - start <= 10;
  for (std::size_t i = start; ok && i < text.size(); ++i) {
    int digit = hex ? hex_value(text[i]) : (std::isdigit(static_cast<unsigned char>(text[i])) ? text[i] - '0' : -1);
    if (digit < 0) ok = false;
    value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
  }
  if (!ok || value < low || value > high) {
    throw LineError(std::string("bad ") + what + " '" + text + "' (" + std::to_string(low) + " to " +
                    std::to_string(high) + ")");
  }
  return static_cast<std::uint32_t>(value);
}

ResourceKey key(const Token& token, const char* what) {
  ResourceKey result;
  if (!token.quoted) {
    result.id = static_cast<std::uint16_t>(number(token, 1, 0xFFFF, what));
    return result;
  }
  if (token.text.empty() || token.text.size() > kMaximumNameLength || token.text[0] == '#' ||
      token.text.find('\0') != std::string::npos)
    throw LineError(std::string("bad ") + what + " name \"" + token.text + "\"");
  for (char c : token.text) result.name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

std::vector<std::uint8_t> hex_bytes(const Token& token) {
  std::vector<std::uint8_t> bytes;
  int high = -1;
  for (char c : token.text) {
    if (c == ' ' || c == '\t') {
      if (high >= 0) throw LineError("hex digits come in pairs");
      continue;
    }
    int digit = hex_value(c);
    if (digit < 0) throw LineError(std::string("bad hex digit '") + c + "'");
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(high * 16 + digit));
      high = -1;
    }
  }
  if (high >= 0) throw LineError("hex digits come in pairs");
  return bytes;
}

void expect_count(const std::vector<Token>& tokens, std::size_t count, const char* usage) {
  if (tokens.size() != count) throw LineError(std::string("usage: ") + usage);
}

const Token& quoted(const Token& token, const char* what) {
  if (!token.quoted) throw LineError(std::string(what) + " must be in double quotes");
  return token;
}

void parse_version_numbers(const Token& token, std::uint16_t out[4]) {
  std::string_view text = token.text;
  for (int i = 0; i < 4; ++i) {
    std::size_t dot = text.find('.');
    if ((dot == std::string_view::npos) != (i == 3)) throw LineError("a version is four numbers: 1.2.3.4");
    Token part{std::string(text.substr(0, dot == std::string_view::npos ? text.size() : dot)), token.quoted};
    out[i] = static_cast<std::uint16_t>(number(part, 0, 0xFFFF, "version number"));
    if (dot != std::string_view::npos) text.remove_prefix(dot + 1);
  }
}


// A signed number in [low, high] (dialog units may be negative).
int signed_number(const Token& token, int low, int high, const char* what) {
  bool negative = !token.quoted && !token.text.empty() && token.text[0] == '-';
  Token magnitude{negative ? token.text.substr(1) : token.text, token.quoted};
  long long value = 0;
  try {
    value = number(magnitude, 0, 0xFFFFFFFF, what);
  } catch (const LineError&) {
    value = static_cast<long long>(high) + 1;
  }
  if (negative) value = -value;
  if (value < low || value > high)
    throw LineError(std::string("bad ") + what + " '" + token.text + "' (" + std::to_string(low) + " to " +
                    std::to_string(high) + ")");
  return static_cast<int>(value);
}

// Window, dialog and control styles by name, joined with '|'.
std::uint32_t style_value(const Token& token) {
  static const struct {
    const char* name;
    std::uint32_t value;
  } names[] = {
      {"WS_POPUP", 0x80000000},  {"WS_CHILD", 0x40000000},      {"WS_VISIBLE", 0x10000000},
      {"WS_DISABLED", 0x08000000}, {"WS_CLIPSIBLINGS", 0x04000000}, {"WS_CLIPCHILDREN", 0x02000000},
      {"WS_CAPTION", 0x00C00000}, {"WS_BORDER", 0x00800000},     {"WS_DLGFRAME", 0x00400000},
      {"WS_VSCROLL", 0x00200000}, {"WS_HSCROLL", 0x00100000},    {"WS_SYSMENU", 0x00080000},
      {"WS_THICKFRAME", 0x00040000}, {"WS_GROUP", 0x00020000},   {"WS_TABSTOP", 0x00010000},
      {"WS_MINIMIZEBOX", 0x00020000}, {"WS_MAXIMIZEBOX", 0x00010000},
      {"WS_EX_DLGMODALFRAME", 0x1}, {"WS_EX_TOPMOST", 0x8},       {"WS_EX_TOOLWINDOW", 0x80},
      {"WS_EX_CLIENTEDGE", 0x200}, {"WS_EX_STATICEDGE", 0x20000}, {"WS_EX_CONTEXTHELP", 0x400},
      {"DS_ABSALIGN", 0x1},       {"DS_SYSMODAL", 0x2},           {"DS_3DLOOK", 0x4},
      {"DS_FIXEDSYS", 0x8},       {"DS_SETFONT", 0x40},           {"DS_MODALFRAME", 0x80},
      {"DS_SETFOREGROUND", 0x200}, {"DS_CONTROL", 0x400},         {"DS_CENTER", 0x800},
      {"DS_CONTEXTHELP", 0x2000},
      {"BS_PUSHBUTTON", 0x0},     {"BS_DEFPUSHBUTTON", 0x1},      {"BS_CHECKBOX", 0x2},
      {"BS_AUTOCHECKBOX", 0x3},   {"BS_RADIOBUTTON", 0x4},        {"BS_GROUPBOX", 0x7},
      {"BS_AUTORADIOBUTTON", 0x9}, {"BS_OWNERDRAW", 0xB},         {"BS_BITMAP", 0x80},
      {"BS_ICON", 0x40},          {"BS_MULTILINE", 0x2000},
      {"ES_LEFT", 0x0},           {"ES_CENTER", 0x1},             {"ES_RIGHT", 0x2},
      {"ES_MULTILINE", 0x4},      {"ES_AUTOVSCROLL", 0x40},       {"ES_AUTOHSCROLL", 0x80},
      {"ES_READONLY", 0x800},     {"ES_NUMBER", 0x2000},          {"ES_WANTRETURN", 0x1000},
      {"SS_LEFT", 0x0},           {"SS_CENTER", 0x1},             {"SS_RIGHT", 0x2},
      {"SS_ICON", 0x3},           {"SS_BLACKRECT", 0x4},          {"SS_ETCHEDHORZ", 0x10},
      {"SS_OWNERDRAW", 0xD},      {"SS_BITMAP", 0xE},             {"SS_NOPREFIX", 0x80},
      {"SS_SUNKEN", 0x1000},      {"SS_CENTERIMAGE", 0x200},
      {"LVS_REPORT", 0x1},        {"LVS_SMALLICON", 0x2},         {"LVS_LIST", 0x3},
      {"LVS_SINGLESEL", 0x4},     {"LVS_SHOWSELALWAYS", 0x8},     {"LVS_NOSORTHEADER", 0x8000},
  };
  if (token.quoted || token.text.empty()) throw LineError("a style is names or numbers joined with '|'");
  std::uint32_t value = 0;
  std::size_t start = 0;
  while (start <= token.text.size()) {
    std::size_t bar = token.text.find('|', start);
    if (bar == std::string::npos) bar = token.text.size();
    std::string part = token.text.substr(start, bar - start);
    bool found = false;
    for (const auto& n : names) {
      if (part == n.name) {
        value |= n.value;
        found = true;
        break;
      }
    }
    if (!found) {
      if (part.empty() || (!std::isdigit(static_cast<unsigned char>(part[0]))))
        throw LineError("unknown style '" + part + "'");
      value |= number(Token{part, false}, 0, 0xFFFFFFFF, "style");
    }
    start = bar + 1;
  }
  return value;
}

class Parser {
 public:
  Parser(const FileReader& read_file) : read_file_(read_file) {}

  std::uint16_t code_page() const { return code_page_; }

  void line(const std::vector<Token>& tokens, int line_number) {
    if (tokens.empty()) return;
    if (tokens[0].quoted) throw LineError("a statement starts with a keyword");
    const std::string& word = tokens[0].text;
    bool first_statement = !any_statement_;
    any_statement_ = true;
    if (block_ != Block::none) {
      block_line(tokens, line_number);
      return;
    }
    if (word == "control" || word == "item" || word == "popup" || word == "separator" || word == "button" ||
        word == "end")
      throw LineError("'" + word + "' outside a dialog, menu or toolbar");
    if (word == "codepage") {
      expect_count(tokens, 2, "codepage 1252|932");
      if (!first_statement) throw LineError("codepage comes first in a script, once");
      std::uint32_t value = number(tokens[1], 0, 0xFFFF, "code page");
      if (value != 1252 && value != 932) throw LineError("the code page is 1252 or 932");
      code_page_ = static_cast<std::uint16_t>(value);
    } else if (word == "dialog") {
      start_dialog(tokens, line_number);
    } else if (word == "menu") {
      expect_count(tokens, 2, "menu ID");
      block_name_ = key(tokens[1], "menu id");
      start_block(Block::menu, line_number);
    } else if (word == "toolbar") {
      expect_count(tokens, 4, "toolbar ID WIDTH HEIGHT");
      block_name_ = key(tokens[1], "toolbar id");
      toolbar_width_ = static_cast<std::uint16_t>(number(tokens[2], 1, 0x7FFF, "button width"));
      toolbar_height_ = static_cast<std::uint16_t>(number(tokens[3], 1, 0x7FFF, "button height"));
      toolbar_ids_.clear();
      start_block(Block::toolbar, line_number);
    } else if (word == "icon" || word == "cursor") {
      expect_count(tokens, 3, word == "icon" ? "icon ID \"file.ico\"" : "cursor ID \"file.cur\"");
      icon(word == "cursor", key(tokens[1], word == "icon" ? "icon id" : "cursor id"),
           quoted(tokens[2], "the file").text, line_number);
    } else if (word == "language") {
      expect_count(tokens, 2, "language NUMBER");
      language_ = static_cast<std::uint16_t>(number(tokens[1], 0, 0xFFFF, "language"));
    } else if (word == "string") {
      expect_count(tokens, 3, "string ID \"text\"");
      ScriptString entry{static_cast<std::uint16_t>(number(tokens[1], 0, 0xFFFF, "string id")), language_,
                         quoted(tokens[2], "the text").text, line_number};
      if (entry.text.size() > 0xFFFF) throw LineError("string longer than 65535 bytes");
      auto [it, added] = string_lines_.emplace(std::make_pair(entry.id, entry.language), line_number);
      if (!added) throw LineError("string " + tokens[1].text + " already defined at line " + std::to_string(it->second));
      script_.strings.push_back(std::move(entry));
    } else if (word == "bitmap") {
      expect_count(tokens, 3, "bitmap ID \"file.bmp\"");
      add(ResourceKey{kBitmapType, {}}, key(tokens[1], "bitmap id"), bitmap(quoted(tokens[2], "the file").text),
          line_number);
    } else if (word == "rcdata") {
      expect_count(tokens, 4, "rcdata ID file \"path\" | rcdata ID hex \"bytes\"");
      add(ResourceKey{kDataType, {}}, key(tokens[1], "rcdata id"), data(tokens[2], tokens[3]), line_number);
    } else if (word == "resource") {
      expect_count(tokens, 5, "resource TYPE ID file \"path\" | resource TYPE ID hex \"bytes\"");
      add(key(tokens[1], "type"), key(tokens[2], "resource id"), data(tokens[3], tokens[4]), line_number);
    } else if (word == "fileversion" || word == "productversion") {
      expect_count(tokens, 2, "fileversion 1.2.3.4");
      bool& seen = word == "fileversion" ? file_version_seen_ : product_version_seen_;
      if (seen) throw LineError(word + " given twice");
      seen = true;
      start_version();
      parse_version_numbers(tokens[1],
                            word == "fileversion" ? script_.version.file_version : script_.version.product_version);
    } else if (word == "versionstring") {
      expect_count(tokens, 3, "versionstring \"Key\" \"text\"");
      const std::string& name = quoted(tokens[1], "the key").text;
      if (name.empty() || name.find('\0') != std::string::npos || name.find('\\') != std::string::npos)
        throw LineError("bad version key \"" + name + "\"");
      if (tokens[2].text.find('\0') != std::string::npos) throw LineError("a version string cannot hold \\x00");
      std::string upper;
      for (char c : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (!version_keys_.insert(upper).second) throw LineError("version string \"" + name + "\" given twice");
      start_version();
      script_.version.strings.emplace_back(name, quoted(tokens[2], "the text").text);
    } else {
      throw LineError("unknown statement '" + word + "'");
    }
  }

  ResourceScript take() {
    script_.version.code_page = code_page_;
    return std::move(script_);
  }

  // An open block at the end of the script.
  void finish() {
    if (block_ == Block::none) return;
    const char* kind = block_ == Block::dialog ? "dialog" : block_ == Block::menu ? "menu" : "toolbar";
    throw LineError(std::string(kind) + " of line " + std::to_string(block_line_) + " has no 'end'");
  }

 private:
  void start_version() {
    if (!script_.version.present) {
      script_.version.present = true;
      script_.version.language = language_;
    }
  }

  std::vector<std::uint8_t> file(const std::string& path) {
    std::vector<std::uint8_t> contents;
    std::string reason;
    if (!read_file_ || !read_file_(path, contents, reason))
      throw LineError(reason.empty() ? "cannot read \"" + path + "\"" : reason);
    return contents;
  }

  std::vector<std::uint8_t> data(const Token& source, const Token& value) {
    if (source.quoted || (source.text != "file" && source.text != "hex"))
      throw LineError("data comes from 'file \"path\"' or 'hex \"bytes\"'");
    quoted(value, source.text == "file" ? "the file" : "the hex bytes");
    return source.text == "file" ? file(value.text) : hex_bytes(value);
  }

  std::vector<std::uint8_t> bitmap(const std::string& path) {
    std::vector<std::uint8_t> contents = file(path);
    constexpr std::size_t kFileHeader = 14;
    if (contents.size() < kFileHeader + 12 || contents[0] != 'B' || contents[1] != 'M')
      throw LineError("\"" + path + "\" is not a BMP file");
    std::uint32_t header_size = platform::load_le32(contents.data() + kFileHeader);
    if (header_size != 12 && header_size != 40 && header_size != 52 && header_size != 56 && header_size != 108 &&
        header_size != 124)
      throw LineError("\"" + path + "\" has an unknown bitmap header");
    if (header_size > contents.size() - kFileHeader) throw LineError("\"" + path + "\" is cut short");
    return std::vector<std::uint8_t>(contents.begin() + kFileHeader, contents.end());
  }

  void add(ResourceKey type, ResourceKey name, std::vector<std::uint8_t> bytes, int line_number) {
    for (const auto& existing : script_.resources) {
      if (existing.type == type && existing.name == name && existing.language == language_)
        throw LineError("resource already defined at line " + std::to_string(existing.line));
    }
    script_.resources.push_back(ScriptResource{std::move(type), std::move(name), language_, std::move(bytes), line_number});
  }


  enum class Block { none, dialog, menu, toolbar };

  void start_block(Block block, int line_number) {
    block_ = block;
    block_line_ = line_number;
    block_language_ = language_;
  }

  std::u16string wide(const std::string& text) {
    auto converted = Utf16FromCodePage(text, code_page_);
    if (!converted) throw LineError("the text is not text of code page " + std::to_string(code_page_));
    return *converted;
  }

  // dialog ID X Y CX CY "Caption" [style S] [exstyle S] [font POINTS "Face"] [class "Name"] [menu ID]
  void start_dialog(const std::vector<Token>& tokens, int line_number) {
    if (tokens.size() < 7)
      throw LineError("usage: dialog ID X Y CX CY \"Caption\" [style S] [exstyle S] [font POINTS \"Face\"] [class \"Name\"] [menu ID]");
    block_name_ = key(tokens[1], "dialog id");
    dialog_ = DialogSpec{};
    dialog_.x = static_cast<std::int16_t>(signed_number(tokens[2], -32768, 32767, "x"));
    dialog_.y = static_cast<std::int16_t>(signed_number(tokens[3], -32768, 32767, "y"));
    dialog_.cx = static_cast<std::int16_t>(number(tokens[4], 0, 32767, "width"));
    dialog_.cy = static_cast<std::int16_t>(number(tokens[5], 0, 32767, "height"));
    dialog_.caption = wide(quoted(tokens[6], "the caption").text);
    dialog_.style = 0x80000000 | 0x00C00000 | 0x00080000 | 0x80;  // WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME
    dialog_.face = u"MS Sans Serif";
    for (std::size_t i = 7; i < tokens.size(); ++i) {
      const std::string& option = tokens[i].quoted ? std::string() : tokens[i].text;
      auto next = [&]() -> const Token& {
        if (++i >= tokens.size()) throw LineError("'" + option + "' needs a value");
        return tokens[i];
      };
      if (option == "style") {
        dialog_.style = style_value(next());
      } else if (option == "exstyle") {
        dialog_.ex_style = style_value(next());
      } else if (option == "font") {
        dialog_.point_size = static_cast<std::uint16_t>(number(next(), 1, 72, "point size"));
        dialog_.face = wide(quoted(next(), "the font name").text);
        if (dialog_.face.empty()) throw LineError("the font name is empty");
      } else if (option == "class") {
        dialog_.class_name = wide(quoted(next(), "the class name").text);
        if (dialog_.class_name.empty()) throw LineError("the class name is empty");
      } else if (option == "menu") {
        dialog_.menu = static_cast<std::uint16_t>(number(next(), 1, 0xFFFF, "menu id"));
      } else {
        throw LineError("unknown dialog option '" + tokens[i].text + "'");
      }
    }
    dialog_.style |= 0x40;  // DS_SETFONT: every dialog names its font
    start_block(Block::dialog, line_number);
  }

  // control CLASS ID X Y CX CY TEXT [style S] [exstyle S]
  void control(const std::vector<Token>& tokens) {
    static const struct {
      const char* name;
      std::uint16_t atom;
    } classes[] = {{"button", 0x80}, {"edit", 0x81},      {"static", 0x82},
                   {"listbox", 0x83}, {"scrollbar", 0x84}, {"combobox", 0x85}};
    if (tokens.size() < 8) throw LineError("usage: control CLASS ID X Y CX CY \"text\"|ID [style S] [exstyle S]");
    if (dialog_.controls.size() >= 0xFFFF) throw LineError("a dialog holds at most 65535 controls");
    DialogControl control;
    if (tokens[1].quoted) {
      control.class_name = wide(tokens[1].text);
      if (control.class_name.empty()) throw LineError("the class name is empty");
    } else {
      for (const auto& c : classes)
        if (strcasecmp_ascii(tokens[1].text, c.name)) control.class_atom = c.atom;
      if (!control.class_atom)
        throw LineError("unknown control class '" + tokens[1].text + "' (button, edit, static, listbox, scrollbar, combobox or \"Name\")");
    }
    control.id = static_cast<std::uint16_t>(signed_number(tokens[2], -1, 0xFFFF, "control id"));
    control.x = static_cast<std::int16_t>(signed_number(tokens[3], -32768, 32767, "x"));
    control.y = static_cast<std::int16_t>(signed_number(tokens[4], -32768, 32767, "y"));
    control.cx = static_cast<std::int16_t>(number(tokens[5], 0, 32767, "width"));
    control.cy = static_cast<std::int16_t>(number(tokens[6], 0, 32767, "height"));
    if (tokens[7].quoted) {
      control.text = wide(tokens[7].text);
    } else {
      control.text_is_ordinal = true;
      control.ordinal = static_cast<std::uint16_t>(number(tokens[7], 1, 0xFFFF, "resource id of the text"));
    }
    control.style = 0x40000000 | 0x10000000;  // WS_CHILD | WS_VISIBLE
    for (std::size_t i = 8; i < tokens.size(); ++i) {
      std::string option = tokens[i].quoted ? std::string() : tokens[i].text;
      if ((option != "style" && option != "exstyle") || i + 1 >= tokens.size())
        throw LineError(option.empty() ? "unexpected text after the control" : "'" + option + "' needs a value");
      std::uint32_t value = style_value(tokens[++i]);
      if (option == "style") control.style |= value;
      else control.ex_style = value;
    }
    dialog_.controls.push_back(std::move(control));
  }

  static bool strcasecmp_ascii(const std::string& a, const char* b) {
    std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i)
      if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
  }

  std::uint16_t menu_flags(const std::vector<Token>& tokens, std::size_t from) {
    static const struct {
      const char* name;
      std::uint16_t flag;
    } flags[] = {{"grayed", 0x01}, {"inactive", 0x02}, {"checked", 0x08}, {"menubarbreak", 0x20},
                 {"menubreak", 0x40}, {"help", 0x4000}};
    std::uint16_t value = 0;
    for (std::size_t i = from; i < tokens.size(); ++i) {
      bool found = false;
      for (const auto& f : flags) {
        if (!tokens[i].quoted && tokens[i].text == f.name) {
          value |= f.flag;
          found = true;
        }
      }
      if (!found) throw LineError("unknown menu option '" + tokens[i].text + "'");
    }
    return value;
  }

  std::vector<MenuEntry>& menu_level() { return popups_.empty() ? menu_ : popups_.back().children; }

  void block_line(const std::vector<Token>& tokens, int line_number) {
    const std::string& word = tokens[0].text;
    if (word == "end") {
      expect_count(tokens, 1, "end");
      end_block(line_number);
      return;
    }
    switch (block_) {
      case Block::dialog:
        if (word != "control") throw LineError("'" + word + "' inside a dialog (controls only, then 'end')");
        control(tokens);
        return;
      case Block::menu:
        if (word == "item") {
          if (tokens.size() < 3) throw LineError("usage: item \"text\" ID [grayed] [inactive] [checked] [menubreak] [menubarbreak] [help]");
          MenuEntry entry;
          entry.text = wide(quoted(tokens[1], "the item text").text);
          entry.id = static_cast<std::uint16_t>(number(tokens[2], 1, 0xFFFF, "command id"));
          entry.flags = menu_flags(tokens, 3);
          menu_level().push_back(std::move(entry));
        } else if (word == "separator") {
          expect_count(tokens, 1, "separator");
          menu_level().push_back(MenuEntry{});
        } else if (word == "popup") {
          if (tokens.size() < 2) throw LineError("usage: popup \"text\" [grayed] [inactive] [menubreak] [menubarbreak] [help]");
          if (popups_.size() >= 16) throw LineError("popups nest at most 16 deep");
          MenuEntry entry;
          entry.text = wide(quoted(tokens[1], "the popup text").text);
          entry.flags = static_cast<std::uint16_t>(menu_flags(tokens, 2) | 0x10);
          popups_.push_back(std::move(entry));
        } else {
          throw LineError("'" + word + "' inside a menu (item, separator, popup, end)");
        }
        return;
      case Block::toolbar:
        if (word == "button") {
          expect_count(tokens, 2, "button ID");
          toolbar_ids_.push_back(static_cast<std::uint16_t>(number(tokens[1], 1, 0xFFFF, "command id")));
        } else if (word == "separator") {
          expect_count(tokens, 1, "separator");
          toolbar_ids_.push_back(0);
        } else {
          throw LineError("'" + word + "' inside a toolbar (button, separator, end)");
        }
        if (toolbar_ids_.size() > 0xFFFF) throw LineError("a toolbar holds at most 65535 buttons");
        return;
      case Block::none:
        return;
    }
  }

  void end_block(int line_number) {
    std::uint16_t saved_language = language_;
    language_ = block_language_;
    switch (block_) {
      case Block::dialog:
        add(ResourceKey{kDialogType, {}}, block_name_, WriteDialogTemplate(dialog_), block_line_);
        break;
      case Block::menu:
        if (!popups_.empty()) {
          MenuEntry popup = std::move(popups_.back());
          popups_.pop_back();
          if (popup.children.empty()) throw LineError("an empty popup");
          menu_level().push_back(std::move(popup));
          language_ = saved_language;
          return;
        }
        if (menu_.empty()) throw LineError("an empty menu");
        add(ResourceKey{kMenuType, {}}, block_name_, WriteMenuTemplate(menu_), block_line_);
        menu_.clear();
        break;
      case Block::toolbar:
        add(ResourceKey{kToolbarType, {}}, block_name_, WriteToolbar(toolbar_width_, toolbar_height_, toolbar_ids_),
            block_line_);
        break;
      case Block::none:
        break;
    }
    (void)line_number;
    language_ = saved_language;
    block_ = Block::none;
  }

  void icon(bool cursor, ResourceKey name, const std::string& path, int line_number) {
    std::uint16_t& next_id = cursor ? next_cursor_image_ : next_icon_image_;
    std::string error;
    auto group = ReadIconFile(file(path), cursor, next_id, error);
    if (!group) throw LineError("\"" + path + "\": " + error);
    for (auto& image : group->images) {
      add(ResourceKey{cursor ? kCursorType : kIconType, {}}, ResourceKey{next_id, {}}, std::move(image), line_number);
      ++next_id;
    }
    add(ResourceKey{cursor ? kCursorGroupType : kIconGroupType, {}}, std::move(name), std::move(group->directory),
        line_number);
  }

  Block block_ = Block::none;
  int block_line_ = 0;
  std::uint16_t block_language_ = 0;
  ResourceKey block_name_;
  DialogSpec dialog_;
  std::vector<MenuEntry> menu_;
  std::vector<MenuEntry> popups_;  // open popups, innermost last; their items in children
  std::uint16_t toolbar_width_ = 0, toolbar_height_ = 0;
  std::vector<std::uint16_t> toolbar_ids_;
  std::uint16_t next_icon_image_ = 1, next_cursor_image_ = 1;
  std::uint16_t code_page_ = 1252;
  bool any_statement_ = false;

  const FileReader& read_file_;
  ResourceScript script_;
  std::uint16_t language_ = 0;
  bool file_version_seen_ = false;
  bool product_version_seen_ = false;
  std::set<std::string> version_keys_;
  std::map<std::pair<std::uint16_t, std::uint16_t>, int> string_lines_;
};

// Version nodes: header, key, padding, value, padding, children (each padded).
std::vector<std::uint8_t> version_node(std::string_view key, const std::vector<std::uint8_t>& value,
                                       const std::vector<std::vector<std::uint8_t>>& children, std::string& error) {
  platform::ByteWriter out;
  out.u16(0);
  out.u16(static_cast<std::uint16_t>(value.size()));
  out.bytes(key.data(), key.size());
  out.u8(0);
  out.zeros((4 - out.size() % 4) % 4);
  out.bytes(value.data(), value.size());
  out.zeros((4 - out.size() % 4) % 4);
  for (const auto& child : children) {
    out.bytes(child.data(), child.size());
    out.zeros((4 - out.size() % 4) % 4);
  }
  std::vector<std::uint8_t> bytes = out.take();
  if (bytes.size() > 0xFFFF || value.size() > 0xFFFF) {
    error = "the version resource node \"" + std::string(key) + "\" is larger than 65535 bytes";
    return {};
  }
  platform::store_le16(bytes.data(), static_cast<std::uint16_t>(bytes.size()));
  return bytes;
}

std::optional<std::vector<std::uint8_t>> version_block(const VersionInfo& version, std::string& error) {
  auto pack = [](const std::uint16_t v[4], std::uint32_t& high, std::uint32_t& low) {
    high = (static_cast<std::uint32_t>(v[0]) << 16) | v[1];
    low = (static_cast<std::uint32_t>(v[2]) << 16) | v[3];
  };
  platform::ByteWriter fixed;
  std::uint32_t file_high, file_low, product_high, product_low;
  pack(version.file_version, file_high, file_low);
  pack(version.product_version, product_high, product_low);
  for (std::uint32_t v : {0xFEEF04BDu, 0x00010000u, file_high, file_low, product_high, product_low, 0x3Fu, 0u, 4u, 0u,
                          0u, 0u, 0u})
    fixed.u32(v);

  std::vector<std::vector<std::uint8_t>> strings;
  for (const auto& [name, text] : version.strings) {
    std::vector<std::uint8_t> value(text.begin(), text.end());
    value.push_back(0);
    strings.push_back(version_node(name, value, {}, error));
    if (!error.empty()) return std::nullopt;
  }
  char table_name[9];
  std::snprintf(table_name, sizeof table_name, "%04X%04X", version.language, version.code_page);
  auto table = version_node(table_name, {}, strings, error);
  auto string_info = error.empty() ? version_node("StringFileInfo", {}, {table}, error) : std::vector<std::uint8_t>{};
  platform::ByteWriter pair;
  pair.u16(version.language);
  pair.u16(version.code_page);
  auto translation = error.empty() ? version_node("Translation", pair.data(), {}, error) : std::vector<std::uint8_t>{};
  auto var_info = error.empty() ? version_node("VarFileInfo", {}, {translation}, error) : std::vector<std::uint8_t>{};
  auto root = error.empty() ? version_node("VS_VERSION_INFO", fixed.data(), {string_info, var_info}, error)
                            : std::vector<std::uint8_t>{};
  if (!error.empty()) return std::nullopt;
  return root;
}

struct TableEntry {
  ResourceKey type;
  ResourceKey name;
  std::uint16_t language;
  const std::vector<std::uint8_t>* data;
};

std::string describe(const ResourceKey& key) { return key.id ? std::to_string(key.id) : "\"" + key.name + "\""; }

}  // namespace

ParseResult ParseResourceScript(const std::string& text, const std::string& script_name, const FileReader& read_file) {
  ParseResult result;
  Parser parser(read_file);
  int line_number = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    ++line_number;
    std::string_view line(text.data() + start, end - start);
    try {
      if (line.find('\0') != std::string_view::npos) throw LineError("NUL character in the script");
      parser.line(tokenize(line, parser.code_page()), line_number);
    } catch (const LineError& e) {
      result.error = script_name + ":" + std::to_string(line_number) + ": " + e.message;
      return result;
    }
    start = end + 1;
  }
  try {
    parser.finish();
  } catch (const LineError& e) {
    result.error = script_name + ":" + std::to_string(line_number) + ": " + e.message;
    return result;
  }
  result.script = parser.take();
  return result;
}

std::optional<std::vector<std::uint8_t>> BuildResourceTable(const ResourceScript& script, std::string& error) {
  using namespace platform::internal;
  std::vector<TableEntry> entries;
  for (const auto& resource : script.resources) {
    entries.push_back({resource.type, resource.name, resource.language, &resource.data});
  }
  // String tables: blocks of 16 per language, each string a u16 length and its bytes.
  std::map<std::pair<std::uint16_t, std::uint16_t>, std::vector<const ScriptString*>> blocks;
  for (const auto& string : script.strings) {
    blocks[{string.language, static_cast<std::uint16_t>(string.id / kStringsPerBlock + 1)}].push_back(&string);
  }
  std::vector<std::vector<std::uint8_t>> block_bytes;
  block_bytes.reserve(blocks.size() + 1);
  for (const auto& [where, strings] : blocks) {
    std::vector<std::string_view> texts(kStringsPerBlock);
    for (const ScriptString* string : strings) texts[string->id % kStringsPerBlock] = string->text;
    platform::ByteWriter out;
    for (auto text : texts) {
      out.u16(static_cast<std::uint16_t>(text.size()));
      out.bytes(text.data(), text.size());
    }
    block_bytes.push_back(out.take());
    entries.push_back({ResourceKey{kStringType, {}}, ResourceKey{where.second, {}}, where.first, &block_bytes.back()});
  }
  if (script.version.present) {
    auto block = version_block(script.version, error);
    if (!block) return std::nullopt;
    block_bytes.push_back(std::move(*block));
    entries.push_back({ResourceKey{kVersionType, {}}, ResourceKey{1, {}}, script.version.language, &block_bytes.back()});
  }
  std::set<std::tuple<std::uint16_t, std::string, std::uint16_t, std::string, std::uint16_t>> seen;
  for (const auto& entry : entries) {
    if (!seen.emplace(entry.type.id, entry.type.name, entry.name.id, entry.name.name, entry.language).second) {
      error = "resource of type " + describe(entry.type) + " and name " + describe(entry.name) + " given twice";
      return std::nullopt;
    }
  }

  // Header and entries, then names, then data (8-byte aligned).
  std::uint64_t names_start = kResourceTableHeaderSize + kResourceEntrySize * entries.size();
  std::vector<std::uint8_t> names;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> name_offsets;
  auto add_name = [&](const ResourceKey& key) -> std::uint64_t {
    if (key.id) return 0;
    std::uint64_t offset = names_start + names.size();
    names.insert(names.end(), key.name.begin(), key.name.end());
    names.push_back(0);
    return offset;
  };
  std::vector<std::uint64_t> type_names, resource_names;
  for (const auto& entry : entries) {
    type_names.push_back(add_name(entry.type));
    resource_names.push_back(add_name(entry.name));
  }
  std::uint64_t data_position = (names_start + names.size() + 7) & ~std::uint64_t{7};
  std::vector<std::uint64_t> data_offsets;
  for (const auto& entry : entries) {
    data_offsets.push_back(data_position);
    data_position = (data_position + entry.data->size() + 7) & ~std::uint64_t{7};
  }
  if (data_position > 0xFFFFFFFFull || data_position > kMaximumResourceTableSize) {
    error = "the resources take more than " + std::to_string(kMaximumResourceTableSize >> 20) + " MiB";
    return std::nullopt;
  }
  platform::ByteWriter out;
  out.u32(kResourceTableMagic);
  out.u32(kResourceTableVersion);
  out.u32(static_cast<std::uint32_t>(data_position));
  out.u32(static_cast<std::uint32_t>(entries.size()));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& entry = entries[i];
    std::uint16_t flags = static_cast<std::uint16_t>((entry.type.id ? 0 : kResourceTypeIsName) |
                                                     (entry.name.id ? 0 : kResourceNameIsName));
    out.u16(flags);
    out.u16(entry.language);
    out.u16(entry.type.id);
    out.u16(entry.name.id);
    out.u32(static_cast<std::uint32_t>(type_names[i]));
    out.u32(static_cast<std::uint32_t>(resource_names[i]));
    out.u32(static_cast<std::uint32_t>(data_offsets[i]));
    out.u32(static_cast<std::uint32_t>(entry.data->size()));
  }
  out.bytes(names.data(), names.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    out.zeros(data_offsets[i] - out.size());
    out.bytes(entries[i].data->data(), entries[i].data->size());
  }
  out.zeros(data_position - out.size());
  return out.take();
}

std::string GenerateTableSource(const std::vector<std::uint8_t>& table, const std::string& script_name) {
  std::string out;
  out.reserve(table.size() * 5 + 512);
  out += "// Resource table compiled by rescomp from " + script_name + "; do not edit.\n";
  out += "extern \"C\" __attribute__((visibility(\"protected\"), used, aligned(16), section(\"";
  out += platform::internal::kResourceSectionName;
  out += "\"))) const unsigned char ";
  out += platform::internal::kResourceTableSymbol;
  out += "[" + std::to_string(table.size()) + "] = {";
  char number[8];
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (i % 16 == 0) out += "\n   ";
    std::snprintf(number, sizeof number, " 0x%02x,", table[i]);
    out += number;
  }
  out += "\n};\n";
  return out;
}

}  // namespace rescomp
