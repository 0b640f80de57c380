/*
 * Turns the script's text into a PrinterScript in one pass over its lines, and looks up devices by
 * name in the result. ParsePrinterScript trims each line, skips blanks and comments, tracks the
 * current section, decodes the value's escapes, then converts it with words and parse_number. The
 * first bad line ends the parse with nullopt and a numbered message, so a caller gets a complete
 * script or none. Line order matters, because a device's keys go to the device header read last.
 */
#include "printer_script.h"

#include <cctype>
#include <charconv>
#include <sstream>

namespace klapi {
namespace {

// Returns a view into the caller's text, not a copy. The unsigned char casts matter because
// isspace is undefined for negative values, which bytes above 0x7F can be.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Decimal or 0x-prefixed hexadecimal, with an optional leading minus sign.
std::optional<long long> parse_number(std::string_view text) {
  text = trim(text);
  // The sign comes off before the prefix test, so "-0x10" is read as base 16, digits "10", and
  // returns -16.
  bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // Catches empty text and a lone "-". A bare "0x" is too short for the prefix test, so it is read
  // as decimal 0 and refused below for the leftover "x".
  if (text.empty()) return std::nullopt;
  unsigned long long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The whole text must be digits, and the magnitude must fit 32 bits, so results lie between
  // -4294967295 and 4294967295. Callers that need a narrower range check it themselves.
  if (ec != std::errc() || end != text.data() + text.size() || value > 0xFFFFFFFFull) return std::nullopt;
  long long signed_value = static_cast<long long>(value);
  return negative ? -signed_value : signed_value;
}

// Runs of white space separate words, so no word is empty. The results point into text and must
// not outlive it.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    std::size_t start = i;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

std::string line_error(int line, const std::string& what) {
  return "klapi.ini line " + std::to_string(line) + ": " + what;
}

}  // namespace

std::optional<std::string> DecodeEscapes(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    // Steps onto the character after the backslash; a backslash that ends the text is malformed.
    if (++i >= text.size()) return std::nullopt;
    switch (text[i]) {
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'f': out += '\f'; break;
      case '\\': out += '\\'; break;
      case 'x': {
        if (i + 2 >= text.size()) return std::nullopt;  // two hex digits must follow
        unsigned value = 0;
        auto [end, ec] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
        // from_chars stops at the first character that is not a hex digit, so "\x1g" ends one
        // short and is refused. "\x00" is accepted and adds a real zero byte.
        if (ec != std::errc() || end != text.data() + i + 3) return std::nullopt;
        out += static_cast<char>(value);
        // Skips the two digits; the loop's own increment then moves past the last one.
        i += 2;
        break;
      }
      default: return std::nullopt;
    }
  }
  return out;
}

// The first match in file order wins, so a later duplicate is never returned. A printer with no
// port is left out of port lookups, otherwise an empty name would match it. The pointer refers
// into devices and is valid only while that vector is unchanged.
const ScriptedDevice* PrinterScript::find(int name_kind, std::string_view name) const {
  for (const auto& d : devices) {
    if (name_kind == 1 && !d.is_port_section && equal_ignoring_case(d.name, name)) return &d;
    if (name_kind == 0 && ((d.is_port_section && equal_ignoring_case(d.name, name)) ||
                           (!d.is_port_section && !d.port.empty() && equal_ignoring_case(d.port, name))))
      return &d;
  }
  return nullptr;
}

std::optional<PrinterScript> ParsePrinterScript(std::string_view text, std::string& error) {
  PrinterScript script;
  enum class Section { kNone, kLibrary, kDevice } section = Section::kNone;
  int line_number = 0;
  std::size_t pos = 0;
  // The <= lets empty text, or text ending in a newline, give one last empty line, which is
  // skipped.
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = trim(text.substr(pos, end - pos));
    pos = end + 1;
    ++line_number;
    // A ';' or '#' counts as a comment only here; later in a line it belongs to the value, as the
    // semicolons in a device-id must.
    if (line.empty() || line.front() == ';' || line.front() == '#') {
      if (end == text.size()) break;
      continue;
    }
    if (line.front() == '[') {
      if (line.back() != ']') return error = line_error(line_number, "unclosed section"), std::nullopt;
      std::string_view inner = trim(line.substr(1, line.size() - 2));
      if (equal_ignoring_case(inner, "library")) {
        section = Section::kLibrary;
      } else {
        // Only the first space splits, so "[printer Demo Printer]" gives the kind "printer" and
        // the name "Demo Printer".
        std::size_t space = inner.find(' ');
        std::string_view kind = inner.substr(0, space);
        std::string_view name = space == std::string_view::npos ? std::string_view() : trim(inner.substr(space));
        bool port = equal_ignoring_case(kind, "port");
        if ((!port && !equal_ignoring_case(kind, "printer")) || name.empty())
          return error = line_error(line_number, "a section is [library], [printer NAME] or [port NAME]"), std::nullopt;
        ScriptedDevice device;
        device.name = std::string(name);
        device.is_port_section = port;
        // Added as soon as its header is read, so devices is never empty while the section is
        // kDevice.
        script.devices.push_back(std::move(device));
        section = Section::kDevice;
      }
      if (end == text.size()) break;
      continue;
    }
    // The first '=' ends the key, so a value may contain more of them.
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return error = line_error(line_number, "expected KEY = VALUE"), std::nullopt;
    std::string_view key = trim(line.substr(0, equals));
    std::string_view raw_value = trim(line.substr(equals + 1));
    // Decoding follows trimming, so a space written as \x20 at either end of a reply survives
    // while a plain one is lost.
    auto value = DecodeEscapes(raw_value);
    if (!value) return error = line_error(line_number, "bad escape in value"), std::nullopt;
    auto key_words = words(key);
    if (section == Section::kNone) return error = line_error(line_number, "value outside a section"), std::nullopt;
    if (section == Section::kLibrary) {
      if (key_words.size() == 1 && equal_ignoring_case(key, "initialize")) {
        auto n = parse_number(*value);
        if (!n) return error = line_error(line_number, "initialize needs a number"), std::nullopt;
        script.initialize_result = static_cast<int>(*n);
      } else if (key_words.size() == 1 && equal_ignoring_case(key, "hide")) {
        for (auto w : words(*value)) script.hidden_entries.emplace_back(w);
      } else if (key_words.size() == 2 && equal_ignoring_case(key_words[0], "error")) {
        // Entry names are stored as written and run_entry looks them up exactly, so their case
        // must match the export, unlike that of the keys.
        auto n = parse_number(*value);
        if (!n || *n < 0 || *n > 0xFFFFFFFFll) return error = line_error(line_number, "error needs a code"), std::nullopt;
        script.last_errors[std::string(key_words[1])] = static_cast<DWORD>(*n);
      } else if (key_words.size() == 2 && equal_ignoring_case(key_words[0], "sequence")) {
        // A second sequence line for the same entry appends to the first, while a repeated fail,
        // delay or error line replaces the earlier value.
        auto& results = script.sequences[std::string(key_words[1])];
        for (auto w : words(*value)) {
          auto n = parse_number(w);
          if (!n || *n < INT32_MIN || *n > INT32_MAX)
            return error = line_error(line_number, "sequence needs numbers"), std::nullopt;
          results.push_back(static_cast<int>(*n));
        }
        if (results.empty()) return error = line_error(line_number, "sequence needs numbers"), std::nullopt;
      } else if (key_words.size() == 2 && (equal_ignoring_case(key_words[0], "fail") || equal_ignoring_case(key_words[0], "delay"))) {
        auto n = parse_number(*value);
        if (!n) return error = line_error(line_number, "needs a number"), std::nullopt;
        auto& table = equal_ignoring_case(key_words[0], "fail") ? script.forced_results : script.delays_ms;
        table[std::string(key_words[1])] = static_cast<int>(*n);
      } else {
        return error = line_error(line_number, "unknown library key '" + std::string(key) + "'"), std::nullopt;
      }
    } else {
      ScriptedDevice& device = script.devices.back();
      if (equal_ignoring_case(key, "port")) {
        device.port = *value;
      } else if (equal_ignoring_case(key, "device-id")) {
        device.device_id = *value;
      } else if (equal_ignoring_case(key, "channel")) {
        auto parts = words(*value);
        if (parts.size() != 3) return error = line_error(line_number, "channel = TYPE FLAGS ID"), std::nullopt;
        auto type = parse_number(parts[0]);
        auto flags = parse_number(parts[1]);
        auto id = parse_number(parts[2]);
        if (!type || !flags || !id || *flags < 0 || *flags > 0xFFFF || *id < 0 || *id > 0xFFFF)
          return error = line_error(line_number, "bad channel numbers"), std::nullopt;
        // Going through uint32_t keeps the 32-bit pattern, so a type written as 0xFFFFFFFB is
        // stored as -5 and can equal the int a caller passes to KLOpenChannel.
        device.channels.push_back({static_cast<std::int32_t>(static_cast<std::uint32_t>(*type)), static_cast<WORD>(*flags),
                                   static_cast<WORD>(*id)});
      } else if (equal_ignoring_case(key, "reply")) {
        // Each reply line adds one reply, and GetStatus plays them in file order.
        device.replies.push_back(*value);
      } else if (equal_ignoring_case(key, "receive")) {
        device.received_data.push_back(*value);
      } else if (equal_ignoring_case(key, "reply-delay")) {
        auto n = parse_number(*value);
        if (!n || *n < 0 || *n > 1000000) return error = line_error(line_number, "reply-delay needs a count"), std::nullopt;
        device.reply_delay = static_cast<int>(*n);
      } else if (equal_ignoring_case(key, "reply-after")) {
        auto n = parse_number(*value);
        if (!n || *n < 0 || *n > 3600000) return error = line_error(line_number, "reply-after needs milliseconds"), std::nullopt;
        device.reply_after_ms = static_cast<int>(*n);
      } else if (equal_ignoring_case(key, "unreachable")) {
        // Any value other than "yes", in any case, or "1" means reachable, and the last such line
        // counts.
        device.unreachable = equal_ignoring_case(*value, "yes") || *value == "1";
      } else {
        return error = line_error(line_number, "unknown printer key '" + std::string(key) + "'"), std::nullopt;
      }
    }
    if (end == text.size()) break;
  }
  return script;
}

}  // namespace klapi
