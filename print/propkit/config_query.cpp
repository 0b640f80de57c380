/*
 * Asks a printer for its status through a loaded port-forwarding module and stores the answer as a
 * configuration record. RefreshPrinterConfiguration finds a suitable channel, opens it and fetches
 * the reply; ReplyPayload cuts off the leading line, and ParseStatusPayload turns the tagged
 * fields into StatusFields. Those are condensed into a ConfigRecord, which is written as the
 * printer's driver data in the last step, so an earlier failure leaves the stored record as it
 * was.
 */
#include "config_query.h"

#include "model_loader.h"

namespace propkit {
namespace {

constexpr int kBufferSize = -4;  // KLER_BUFFERSIZE
constexpr DWORD kRegBinary = 3;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;  // a character outside the digits counts as 0
}

// Reads through the payload; every access is bounded by its length.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}
  bool done() const { return pos_ >= text_.size() || text_[pos_] == '\f'; }
  bool at(std::string_view tag) const { return text_.substr(pos_, tag.size()) == tag; }
  char peek(std::size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }
  // Clamping keeps pos_ at or below the text's length, which at() and pairIs() need: substr throws
  // for a start position behind the end.
  void skip(std::size_t n) { pos_ = std::min(text_.size(), pos_ + n); }
  // Two hex characters make one value: 1A gives 26. A character missing at the end reads as a null
  // character and counts as 0.
  int pair() {
    const int v = (HexDigit(peek()) << 4) | HexDigit(peek(1));
    skip(2);
    return v;
  }
  bool pairIs(std::string_view two) const { return text_.substr(pos_, 2) == two; }
  // Characters up to the first of the stop characters (or the end).
  std::size_t runUntil(std::string_view stops) const {
    std::size_t n = 0;
    while (pos_ + n < text_.size() && stops.find(text_[pos_ + n]) == std::string_view::npos) ++n;
    return n;
  }
  std::string peekText(std::size_t n) const { return std::string(text_.substr(pos_, n)); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Each pass moves on by two characters or to the end of the text, so the loop ends on any input.
// With na_ff the letters NA become 0xFF; without it they are read as hex digits.
std::vector<std::uint8_t> Pairs(Cursor& c, bool na_ff, bool commas) {
  std::vector<std::uint8_t> out;
  while (!c.done() && c.peek() != ';') {
    if (na_ff && c.pairIs("NA")) {
      out.push_back(0xFF);
      c.skip(2);
    } else {
      out.push_back(static_cast<std::uint8_t>(c.pair()));
    }
    if (commas && c.peek() == ',') c.skip(1);
  }
  return out;
}

}  // namespace

std::optional<StatusFields> ParseStatusPayload(std::string_view payload) {
  StatusFields f;
  bool has_wr = false, has_iq = false, has_cr = false, has_pp = false, has_cd = false;
  Cursor c(payload);
  // A single-value field must be closed by a semicolon: "ST:01;" gives 1, while "ST:01" at the end
  // of the payload makes the whole parse fail.
  auto single = [&](int& field, bool& seen) {
    c.skip(3);
    field = c.pair();
    seen = true;
    if (c.peek() != ';') return false;
    c.skip(1);
    return true;
  };
  bool dummy = false;
  while (!c.done()) {
    if (c.at("ST:")) {
      if (!single(f.st, f.has_st)) return std::nullopt;
    } else if (c.at("ER:")) {
      if (!single(f.er, f.has_er)) return std::nullopt;
    } else if (c.at("TP:")) {
      if (!single(f.tp, f.has_tp)) return std::nullopt;
    } else if (c.at("CC:")) {
      if (!single(f.cc, dummy)) return std::nullopt;
    } else if (c.at("WR:")) {
      c.skip(3);
      f.wr = Pairs(c, false, true);
      has_wr = true;
    } else if (c.at("IQ:")) {
      c.skip(3);
      const std::size_t n = c.runUntil(";\f") / 2;
      for (std::size_t i = 0; i < n; ++i) {
        if (c.pairIs("NA")) {
          f.iq.push_back(0xFF);
          c.skip(2);
        } else {
          f.iq.push_back(static_cast<std::uint8_t>(std::min(c.pair(), 100)));
        }
      }
      has_iq = true;
    } else if (c.at("CR:")) {
      c.skip(3);
      f.cr = Pairs(c, true, false);
      has_cr = true;
    } else if (c.at("PP:")) {
      c.skip(3);
      f.pp[0] = static_cast<std::uint8_t>(c.pair());
      f.pp[1] = static_cast<std::uint8_t>(c.pair());
      has_pp = true;
    } else if (c.at("CD:")) {
      c.skip(3);
      f.cd_text = c.peekText(20);
      if (c.peek() != ';') f.cd = Pairs(c, true, false);
      has_cd = true;
    } else if (c.at("AI:")) {
      c.skip(3);
      while (!c.done() && c.peek() != ';') {
        if (c.at("CW:")) {
          c.skip(5);  // the tag and the two characters behind it
          const std::size_t n = c.runUntil(",;\f") / 2;
          f.cw.clear();
          for (std::size_t i = 0; i < n; ++i) {
            if (c.pairIs("NA")) {
              f.cw.push_back(0x32);
              c.skip(2);
            } else {
              f.cw.push_back(static_cast<std::uint8_t>(c.pair()));
            }
          }
        } else if (c.at("MI:")) {
          c.skip(3);
          f.mi = c.pair();
        }
        c.skip(c.runUntil(",;\f"));
        if (c.peek() == ',') c.skip(1);
      }
    } else {
      // An unknown field is crossed one character at a time until a known tag begins at the
      // cursor.
      c.skip(1);
      continue;
    }
    if (c.peek() == ';') c.skip(1);
  }
  // ST is required; with ST 0 the reply must also have ER, and with ST 1 also TP. Other ST values
  // need neither.
  if (!f.has_st || (f.st == 0 && !f.has_er) || (f.st == 1 && !f.has_tp)) return std::nullopt;
  f.wr_count = has_wr ? static_cast<int>(f.wr.size()) : 0;
  f.iq_count = has_iq ? static_cast<int>(f.iq.size()) : 0xFF;
  f.cr_count = has_cr ? static_cast<int>(f.cr.size()) : 0xFF;
  if (!has_pp) f.pp[0] = 0xFF;
  if (!has_cd) f.cd.clear();
  return f;
}

std::optional<std::string_view> ReplyPayload(std::string_view reply) {
  if (reply.substr(0, 7) != "@BDC ST") return std::nullopt;
  const std::size_t cr = reply.find('\r');
  if (cr == std::string_view::npos) return std::nullopt;
  // Skips the carriage return and the character behind it. When the return comes last, the min
  // gives an empty payload, which the parser then refuses for want of ST.
  const std::size_t start = std::min(reply.size(), cr + 2);
  return reply.substr(start);
}

bool RefreshPrinterConfiguration(Services& services, const std::string& printer) {
  PortForwarding port;
  void* module = services.LoadPortForwarding(port);
  // Its destructor runs on each return below: the channel is closed while the module is still
  // loaded, and the module is freed last.
  struct Release {
    Services& s;
    void* module;
    PortForwarding& port;
    int channel = 0;
    ~Release() {
      if (channel > 0 && port.close_channel) port.close_channel(channel);
      if (port.release) port.release();
      if (module) s.FreePortForwarding(module);
    }
  } release{services, module, port};
  if (!module) return false;  // every forwarded call answers 0: the channel query never reports a size
  if (!port.initialize || !port.get_available_channel || !port.open_channel || !port.get_status) return false;
  if (port.initialize() != 0) return false;

  DWORD size = 0;
  // The first call passes no buffer and must answer with the buffer-size code while setting size;
  // the second fills a list of that size. The status query below works the same way.
  if (port.get_available_channel(1, printer.c_str(), nullptr, &size) != kBufferSize) return false;
  std::vector<std::uint8_t> list(size);
  const int count = port.get_available_channel(1, printer.c_str(), list.data(), &size);
  int type = 0;
  // Entries are 8 bytes, with the type in the first four and flags in the next two, lowest byte
  // first. The loop stops at the smaller of the reported count and what the buffer holds; a
  // negative count runs no pass and leaves type 0.
  for (int i = 0; i < count && (static_cast<std::size_t>(i) + 1) * 8 <= list.size(); ++i) {
    const std::int32_t t = static_cast<std::int32_t>(list[i * 8] | (list[i * 8 + 1] << 8) | (list[i * 8 + 2] << 16) |
                                                     (std::uint32_t(list[i * 8 + 3]) << 24));
    const int flags = list[i * 8 + 4] | (list[i * 8 + 5] << 8);
    if ((t == 0x10000005 || t == 0x10010003 || t == 0x10000003) && (flags & 4)) {
      type = t;
      break;
    }
  }
  if (type == 0) return false;
  release.channel = port.open_channel(1, printer.c_str(), type);
  if (release.channel <= 0) return false;

  DWORD reply_size = 0;
  if (port.get_status(release.channel, nullptr, &reply_size) != kBufferSize) return false;
  std::vector<char> reply(static_cast<std::size_t>(reply_size) + 1, 0);
  DWORD got = reply_size;
  if (port.get_status(release.channel, reply.data(), &got) < 0) return false;
  // Capped, so that a second call reporting more bytes than the first cannot stretch the view past
  // the buffer.
  const std::string_view text(reply.data(), std::min<DWORD>(got, reply_size));
  auto payload = ReplyPayload(text);
  if (!payload) return false;
  auto fields = ParseStatusPayload(*payload);
  if (!fields) return false;

  ConfigRecord record;
  // The whole value is rewritten below, so the stored option is carried over; without this it
  // would fall back to its default.
  if (auto stored = ReadConfigRecord(services, printer)) record.option = stored->option;  // the option updater's
  const std::size_t ids = std::min<std::size_t>(fields->cw.size(), 6);
  record.id_enable = fields->cw.empty() ? 0 : 1;
  record.id_count = static_cast<std::uint32_t>(ids);
  for (std::size_t i = 0; i < ids; ++i) record.ids[i] = fields->cw[i];
  const std::uint8_t cd0 = fields->cd.empty() ? 0 : fields->cd[0];
  record.simm_enable = cd0 != 0;
  record.simm = record.simm_enable && fields->cd.size() > 9 ? fields->cd[9] : 0;
  record.option_enable = fields->pp[0] != 0xFF;
  record.mi_present = fields->mi >= 0;
  record.mi_value = fields->mi >= 0 ? static_cast<std::uint32_t>(fields->mi) : 0;
  const auto bytes = EncodeConfigRecord(record);
  return services.WriteDriverData(printer, kConfigValueName, kRegBinary, bytes.data(), kConfigRecordSize);
}

}  // namespace propkit
