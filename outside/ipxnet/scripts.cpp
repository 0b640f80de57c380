/*
 * Turns the text of router and device scripts into the structures the commands run on. ForEachLine
 * cuts the text into lines without comments, SplitWords cuts a line into words, and a handler in
 * each parser checks the words and adds to the result. The first bad line ends the parse: the
 * handler gives the reason, ForEachLine puts the line number before it, and the caller gets
 * nullopt instead of a partial script.
 */
#include "scripts.h"

#include "byte_text.h"
#include "commands.h"

namespace ipxnet {
namespace {

// The words of a line; a quoted word keeps its blanks (no escapes inside).
std::optional<std::vector<std::string>> SplitWords(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
    } else if (line[i] == '"') {
      const std::size_t end = line.find('"', i + 1);
      if (end == std::string_view::npos) return std::nullopt;
      // Both quotes stay in the word, so that the parsers can tell a quoted name from a bare one.
      // They strip them later.
      words.emplace_back(line.substr(i, end - i + 1));
      i = end + 1;
    } else {
      // A bare word ends only at a blank, so a quote in its middle does not protect blanks: x"a b"
      // becomes two words.
      std::size_t end = i;
      while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
      words.emplace_back(line.substr(i, end - i));
      i = end;
    }
  }
  return words;
}

// A "#" inside quotes is kept: in "a#b" # note, only the second one starts the comment.
std::string_view StripComment(std::string_view line) {
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == '#' && !quoted) return line.substr(0, i);
  }
  return line;
}

template <typename Handle>
bool ForEachLine(std::string_view text, std::string& error, Handle handle) {
  std::size_t number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = StripComment(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    ++number;
    std::string why;
    if (!handle(line, why)) {
      error = "line " + std::to_string(number) + ": " + why;
      return false;
    }
  }
  return true;
}

// Expects "hops H" to be the last two words, starting at index at, so extra words are refused as
// well. For a network line at is 2 and the line has exactly 4 words.
std::optional<std::uint16_t> Hops(const std::vector<std::string>& words, std::size_t at, std::string& why) {
  if (words.size() != at + 2 || words[at] != "hops") {
    why = "expected \"hops H\" at the end";
    return std::nullopt;
  }
  auto hops = ParseUnsigned(words[at + 1], 15);
  if (!hops) why = "invalid hop count '" + words[at + 1] + "': expected 0 to 15";
  return hops ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(*hops)) : std::nullopt;
}

std::optional<std::uint16_t> SocketWord(const std::string& word, std::string& why) {
  auto socket = ParseHex(word, 4);
  if (!socket) why = "invalid socket '" + word + "': expected 4 hexadecimal digits";
  return socket ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(*socket)) : std::nullopt;
}

}  // namespace

std::optional<RouterScript> ParseRouterScript(std::string_view text, std::string& error) {
  RouterScript script;
  const bool ok = ForEachLine(text, error, [&](std::string_view line, std::string& why) {
    auto words = SplitWords(line);
    // The comma expression sets the reason and then yields false; the handlers use this form for
    // their errors throughout.
    if (!words) return why = "a quote is not closed", false;
    if (words->empty()) return true;
    // Tested before the line is read, so once the limit is reached the next line that is not blank
    // fails, whatever it holds.
    if (script.networks.size() + script.services.size() >= kMaxScriptEntries) return why = "too many entries", false;
    const auto& w = *words;
    if (w[0] == "network") {
      if (w.size() < 2) return why = "usage: network NNNNNNNN hops H", false;
      auto network = ParseHex(w[1], 8);
      // The lowest and highest network numbers are refused as destinations.
      if (!network || *network == 0 || *network == 0xFFFFFFFF) {
        return why = "invalid network '" + w[1] + "'", false;
      }
      auto hops = Hops(w, 2, why);
      if (!hops) return false;
      // Ticks are not in the script; they are set to one more than the hops, so 2 hops give 3
      // ticks.
      script.networks.push_back(Route{*network, *hops, static_cast<std::uint16_t>(*hops + 1)});
      return true;
    }
    if (w[0] == "sap") {
      if (w.size() < 4) return why = "usage: sap TYPE \"NAME\" NET:NODE:SOCK hops H", false;
      auto type = ParseHex(w[1], 4);
      if (!type) return why = "invalid server type '" + w[1] + "'", false;
      // The limit of 49 counts the two quotes around 47 characters. Only the front quote needs
      // testing, because SplitWords ends a word that starts with a quote at the closing one.
      if (w[2].size() < 2 || w[2].front() != '"' || w[2].size() > 49) {
        return why = "the name must be quoted and at most 47 characters", false;
      }
      auto address = ParseAddress(w[3]);
      if (!address) return why = "invalid address '" + w[3] + "'", false;
      auto hops = Hops(w, 4, why);
      if (!hops) return false;
      script.services.push_back(
          Service{static_cast<std::uint16_t>(*type), w[2].substr(1, w[2].size() - 2), *address, *hops});
      return true;
    }
    return why = "unknown word '" + w[0] + "'", false;
  });
  if (!ok) return std::nullopt;
  return script;
}

std::optional<std::vector<StationScript>> ParseDeviceScript(std::string_view text, std::string& error) {
  std::vector<StationScript> stations;
  std::size_t entries = 0;
  const bool ok = ForEachLine(text, error, [&](std::string_view line, std::string& why) {
    auto words = SplitWords(line);
    if (!words) return why = "a quote is not closed", false;
    if (words->empty()) return true;
    // Counts each line that is not blank, so station, repeat and delay lines use up the limit too.
    if (++entries > kMaxScriptEntries) return why = "too many lines", false;
    const auto& w = *words;
    if (w[0] == "station") {
      if (w.size() != 3) return why = "usage: station READY NODE (a READY path with blanks in double quotes)", false;
      // A quoted path is taken as it stands between its quotes.
      std::string ready = w[1].front() == '"' ? w[1].substr(1, w[1].size() - 2) : w[1];
      if (ready.empty()) return why = "the READY path is empty", false;
      auto node = ParseNodeText(w[2]);
      if (!node || IsBroadcastNode(*node) || *node == Node{}) return why = "invalid node '" + w[2] + "'", false;
      if (stations.size() >= kMaxScriptStations) return why = "too many stations", false;
      stations.push_back(StationScript{std::move(ready), *node, {}, std::nullopt, std::nullopt});
      return true;
    }
    // The lines from here on describe the latest station, so one must have been opened before
    // them.
    if (stations.empty()) return why = "'" + w[0] + "' before any station", false;
    StationScript& station = stations.back();
    if (w[0] == "answer") {
      // answer SOCK PREFIX = REPLY: split at the first "=" outside quotes.
      const std::size_t start = line.find("answer") + 6;
      // Works on the line itself, because SplitWords drops the blanks between words and may cut
      // quoted text. In answer 0453 "=" = 01 the quoted sign is skipped and the split falls at the
      // second one.
      std::string_view rest = line.substr(start);
      bool quoted = false;
      std::size_t equals = std::string_view::npos;
      for (std::size_t i = 0; i < rest.size() && equals == std::string_view::npos; ++i) {
        if (rest[i] == '"') quoted = !quoted;
        if (rest[i] == '=' && !quoted) equals = i;
      }
      if (w.size() < 2 || equals == std::string_view::npos) return why = "usage: answer SOCK PREFIX = REPLY", false;
      auto socket = SocketWord(w[1], why);
      if (!socket) return false;
      std::string_view before = rest.substr(0, equals);
      // The prefix is what lies between the socket and the equals sign. For the line above, the
      // socket starts at 1 and is 4 long, so the prefix text starts at 5.
      const std::size_t after_socket = before.find(w[1]) + w[1].size();
      ScriptedAnswer answer;
      answer.socket = *socket;
      answer.prefix = BytesFromText(before.substr(after_socket));
      answer.reply = BytesFromText(rest.substr(equals + 1));
      if (answer.reply.empty() || answer.reply.size() > kLargestPacket - kIpxHeader) {
        return why = "the reply must have 1 to 1470 bytes", false;
      }
      station.answers.push_back(std::move(answer));
      return true;
    }
    // These lines change the latest answer of the latest station, so they must follow the answer
    // they belong to.
    if (w[0] == "repeat" || w[0] == "delay" || w[0] == "silent-after") {
      if (w.size() != 2) return why = "usage: " + w[0] + " N", false;
      if (station.answers.empty()) return why = "'" + w[0] + "' before any answer", false;
      // repeat takes 1 to 100. The two times take 0 to 3600000 milliseconds, which is one hour; a
      // silent-after of 0 leaves the answer without a time limit.
      auto value = ParseUnsigned(w[1], w[0] == "repeat" ? 100 : 3600000);
      if (!value || (w[0] == "repeat" && *value == 0)) return why = "invalid number '" + w[1] + "'", false;
      auto& answer = station.answers.back();
      (w[0] == "repeat" ? answer.repeat : w[0] == "delay" ? answer.delay_ms : answer.silent_after_ms) =
          static_cast<std::uint32_t>(*value);
      return true;
    }
    if (w[0] == "snmp") {
      if (w.size() != 3 || w[1] != "=") return why = "usage: snmp = PORT", false;
      auto port = ParseUnsigned(w[2], 65535);
      if (!port || *port == 0) return why = "invalid port '" + w[2] + "'", false;
      station.snmp_port = static_cast<std::uint16_t>(*port);
      return true;
    }
    if (w[0] == "fileserver") {
      if (w.size() > 2 || (w.size() == 2 && (w[1].size() < 2 || w[1].front() != '"' || w[1].size() > 49))) {
        return why = "usage: fileserver [\"NAME\"] (at most 47 characters)", false;
      }
      // Without a name the station calls itself FILESERVER. A later fileserver line for the same
      // station replaces the name.
      station.fileserver = w.size() == 2 ? w[1].substr(1, w[1].size() - 2) : "FILESERVER";
      return true;
    }
    return why = "unknown word '" + w[0] + "'", false;
  });
  if (!ok) return std::nullopt;
  return stations;
}

}  // namespace ipxnet
