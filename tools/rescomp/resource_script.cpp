#include "tools/rescomp/resource_script.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <string_view>
#include <tuple>

#include "platform/byte_order.h"
#include "platform/internal/resource_table.h"

namespace rescomp {
namespace {

constexpr std::uint16_t kStringType = 6;
constexpr std::uint16_t kBitmapType = 2;
constexpr std::uint16_t kDataType = 10;
constexpr std::uint16_t kVersionType = 16;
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

std::vector<Token> tokenize(std::string_view line) {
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
      ++i;
      for (;;) {
        if (i >= line.size()) throw LineError("unterminated string");
        char d = line[i++];
        if (d == '"') break;
        if (static_cast<unsigned char>(d) < 0x20 && d != '\t') throw LineError("control character in a string");
        if (d != '\\') {
          token.text += d;
          continue;
        }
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

class Parser {
 public:
  Parser(const FileReader& read_file) : read_file_(read_file) {}

  void line(const std::vector<Token>& tokens, int line_number) {
    if (tokens.empty()) return;
    if (tokens[0].quoted) throw LineError("a statement starts with a keyword");
    const std::string& word = tokens[0].text;
    if (word == "language") {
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

  ResourceScript take() { return std::move(script_); }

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
      parser.line(tokenize(line), line_number);
    } catch (const LineError& e) {
      result.error = script_name + ":" + std::to_string(line_number) + ": " + e.message;
      return result;
    }
    start = end + 1;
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
