/*
 * Turns a line-based text description into the bytes of draw-command pages and one shared
 * draw-object file. Reader splits the text into lines, Tokens splits a line into words, and
 * Dispatch hands the resulting Line to the method for its kind, which fetches typed values and
 * appends a record to the current page or object writer. Pens, brushes and labelled stretches must
 * be described before the lines that name them, because names resolve at once to offsets already
 * written. An error throws DescriptionError with the line number, so no partial job is returned.
 */
#include "drawfix/description.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "drawfix/dib_images.h"
#include "drawfix/draw_object_writer.h"
#include "drawfix/point_data.h"
#include "drawfix/samples.h"

namespace drawfix {

// This text is not parsed; the keys and defaults it lists are set separately in the Add methods
// and Dispatch, so a change there has to be repeated here.
const char kDescriptionForm[] = R"(Description form: one record per line, "kind key=value ...".
'#' starts a comment; values with spaces are quoted ("..", with \" and \\).
Numbers are decimal or 0x hex, may be negative; colours are numbers.
A point is x,y; a size WxH (or cx,cy); a rectangle left,top,right,bottom;
"none" as a rectangle is the 0x8000 marker. Pens and brushes are named by
their name=, or "none", or a number (a raw object offset). Records:
  pen name=N [style=0] [width=1] [colour=0]
  brush name=N [style=solid|hollow|hatched|pattern] [colour=0] [hatch=0]
        [background=0xFFFFFF] [bits=HEX]   (pattern: 8x8 1-bit, 16 bytes)
  page file=NAME [end=yes|no]    starts a draw-command file (default page1.drawcmd);
                                 end=no leaves off the end record
  bitblt at=X,Y size=CX,CY [src=X,Y] [bpp=1|8|24] [brush] [rop] [background] [text]  0/0
  patblt at=X,Y size=CX,CY [brush] [rop] [background] [text]                        0/1
  state [pen] [brush] [rop2=13] [bkmode=1] [background] [text]                      1/1
  reset                                                                             1/2
  figure style=4|5 rect=R [clip=R|none] [pen] [brush] [rop2] [bkmode] [background] [text]   1/3, 1/5
  figure style=104|105|205|305|405|505 rect=R [clip=R]                              1/4, 1/6-1/10
  pixel at=X,Y [colour] [rop2]                                                      2/0
  pixelrect from=X,Y to=X,Y [colour] [rop2]                                         2/1
  dib at=X,Y size=WxH bpp=1|4|8|16|24|32 [compression=rgb|rle4|rle8|bitfields]
      [coding=runs|raw|none] [topdown=0|1] [seed=0] [clip=R] [first=0] [scans=H]    3
  stretch rect=R size=WxH [bpp=24] [compression] [coding] [topdown] [seed] [photo=0|1]
      [src=X,Y,W,H] [brush] [rop] [label=NAME]                                      4/0
  reuse rect=R of=LABEL [src=X,Y,W,H] [brush] [rop]                                 4/1
  text at=X,Y string=".." [clip=R] [opaque=R|none] [widths=W,W,..] [options=4]
      [bkmode=1] [background] [colour=0] [charextra=0]                              5
  end [sub=0]                                                                       end record
  raw hex=HEX                                                                       bytes as given
Images hold at most 4194304 pixels, a page at most 256 MB.)";

namespace {

// Equal to 2048 * 2048. Size() applies the limit before pixel buffers are made, so a short line
// cannot ask for a huge allocation.
constexpr std::int64_t kMaxPixels = 4194304;
constexpr std::size_t kMaxJobBytes = 256u << 20;

// One parsed line. Keys are added to used as they are fetched, and what is left over at the end is
// reported as not belonging to that record kind.
struct Line {
  int number;
  std::string kind;
  std::map<std::string, std::string> values;
  std::set<std::string> used;
};

// Being noreturn, it lets value-returning methods such as Object end in a call to it without a
// return statement.
[[noreturn]] void Fail(const Line& line, const std::string& what) { throw DescriptionError(line.number, what); }

// Splits a line at blanks outside quotes. Quotes may open in the middle of a token and are
// dropped, so string="a b" becomes the one token string=a b. A carriage return counts as a blank,
// which lets files with CR LF line ends through.
std::vector<std::string> Tokens(std::string_view text, int number) {
  std::vector<std::string> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ' || text[i] == '\t' || text[i] == '\r') {
      ++i;
      continue;
    }
    // A comment can start only where a token would; in a#b the character is ordinary text.
    if (text[i] == '#') break;
    std::string token;
    bool quoted = false;
    while (i < text.size() && (quoted || (text[i] != ' ' && text[i] != '\t' && text[i] != '\r'))) {
      const char c = text[i++];
      if (c == '"') {
        quoted = !quoted;
      } else if (quoted && c == '\\') {
        // Inside quotes a backslash takes the next character literally, whatever it is; outside
        // quotes it is kept as it stands.
        if (i >= text.size()) throw DescriptionError(number, "a backslash ends the line");
        token += text[i++];
      } else {
        token += c;
      }
    }
    if (quoted) throw DescriptionError(number, "a quoted value is not closed");
    tokens.push_back(std::move(token));
  }
  return tokens;
}

// Parses a whole string as one decimal or 0x number, with an optional minus sign, and checks it
// against an inclusive range. Empty text, trailing characters and a second sign are refused.
std::int64_t Number(const Line& line, const std::string& key, std::string_view text, std::int64_t low,
                    std::int64_t high) {
  bool negative = false;
  std::string_view digits = text;
  if (!digits.empty() && digits[0] == '-') {
    negative = true;
    digits.remove_prefix(1);
  }
  int base = 10;
  // More than two characters are required, so a bare 0x stays decimal, stops at the x and is
  // refused as no number.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  // The value is capped at the int64 maximum before the sign is applied, so the cast and the
  // negation below cannot overflow.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
      value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    Fail(line, key + ": \"" + std::string(text) + "\" is not a number");
  const std::int64_t signed_value = negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
  if (signed_value < low || signed_value > high)
    Fail(line, key + ": " + std::string(text) + " is outside " + std::to_string(low) + " to " + std::to_string(high));
  return signed_value;
}

// Splits at any one of the separator characters and parses the pieces through Number, so an empty
// piece, as in 1,,2, is an error. A count of 0 accepts a list of any length.
std::vector<std::int64_t> Numbers(const Line& line, const std::string& key, std::string_view text, std::size_t count,
                                  std::int64_t low, std::int64_t high, std::string_view separators = ",") {
  std::vector<std::int64_t> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t stop = text.find_first_of(separators, start);
    out.push_back(Number(line, key, text.substr(start, stop == std::string_view::npos ? stop : stop - start), low, high));
    if (stop == std::string_view::npos) break;
    start = stop + 1;
  }
  if (count && out.size() != count)
    Fail(line, key + ": expected " + std::to_string(count) + " numbers, found " + std::to_string(out.size()));
  return out;
}

// Holds the state of one job while its lines are read. An instance is good for a single Read,
// which moves the job out and takes the objects' bytes at the end.
class Reader {
 public:
  DescribedJob Read(std::string_view text) {
    int number = 0;
    std::size_t start = 0;
    // The <= lets empty text, and text after a final newline, count as one more empty line, which
    // ReadLine ignores.
    while (start <= text.size()) {
      const std::size_t stop = text.find('\n', start);
      const std::string_view raw = text.substr(start, stop == std::string_view::npos ? stop : stop - start);
      ++number;
      ReadLine(raw, number);
      if (stop == std::string_view::npos) break;
      start = stop + 1;
    }
    FinishPage();
    // A description without page records still yields one page, holding just the end record.
    if (job_.pages.empty()) job_.pages.emplace_back(std::string(kFirstPageName), EndedPage());
    job_.objects = objects_.Take();
    // The job is a member, so without the explicit move it would be copied, pages and all.
    return std::move(job_);
  }

 private:
  // Parses the keys, runs the record, then checks the size limit and looks for unused keys. That
  // last check has to follow Dispatch, since fetching a value is what marks its key as used.
  void ReadLine(std::string_view raw, int number) {
    const std::vector<std::string> tokens = Tokens(raw, number);
    if (tokens.empty()) return;
    Line line{number, tokens[0], {}, {}};
    for (std::size_t i = 1; i < tokens.size(); ++i) {
      const std::size_t eq = tokens[i].find('=');
      // An equals sign in first place would mean an empty key. Later ones belong to the value,
      // because the split is at the first.
      if (eq == std::string::npos || eq == 0) Fail(line, "\"" + tokens[i] + "\" is not key=value");
      const std::string key = tokens[i].substr(0, eq);
      if (!line.values.emplace(key, tokens[i].substr(eq + 1)).second) Fail(line, key + " is given twice");
    }
    Dispatch(line);
    // Counts the current page together with the objects of the whole job, after the record has
    // been added. Pages already finished are not included.
    if ((page_ ? page_->Offset() : 0) + objects_.Offset() > kMaxJobBytes) Fail(line, "the page grows past 256 MB");
    for (const auto& [key, value] : line.values)
      if (!line.used.count(key)) Fail(line, line.kind + " takes no " + key);
  }

  // ---- values ----
  std::optional<std::string> Get(Line& line, const std::string& key) {
    const auto it = line.values.find(key);
    if (it == line.values.end()) return std::nullopt;
    line.used.insert(key);
    return it->second;
  }
  std::string Need(Line& line, const std::string& key) {
    auto v = Get(line, key);
    if (!v) Fail(line, line.kind + " needs " + key + "=");
    return *v;
  }
  // The range applies to a value given in the text; the fallback is returned unchecked.
  std::int64_t Int(Line& line, const std::string& key, std::int64_t fallback, std::int64_t low, std::int64_t high) {
    const auto v = Get(line, key);
    return v ? Number(line, key, *v, low, high) : fallback;
  }
  std::int16_t Short(Line& line, const std::string& key, std::int16_t fallback) {
    return static_cast<std::int16_t>(Int(line, key, fallback, -32768, 32767));
  }
  // Takes signed and unsigned spellings of the same 32 bits: -1 and 0xFFFFFFFF give the same
  // value.
  std::uint32_t Dword(Line& line, const std::string& key, std::uint32_t fallback) {
    return static_cast<std::uint32_t>(Int(line, key, fallback, -2147483648LL, 0xFFFFFFFFLL));
  }
  std::pair<std::int16_t, std::int16_t> Pair(Line& line, const std::string& key) {
    const auto v = Numbers(line, key, Need(line, key), 2, -32768, 32767);
    return {static_cast<std::int16_t>(v[0]), static_cast<std::int16_t>(v[1])};
  }
  // Reads a size of an image that will be built in memory, so negative numbers are refused and the
  // area is capped; zero is allowed. The product is taken in 64 bits, where 32767 * 32767 fits
  // easily.
  std::pair<std::int32_t, std::int32_t> Size(Line& line, const std::string& key) {
    const auto v = Numbers(line, key, Need(line, key), 2, 0, 32767, ",x");
    if (v[0] * v[1] > kMaxPixels) Fail(line, key + ": more than " + std::to_string(kMaxPixels) + " pixels");
    return {static_cast<std::int32_t>(v[0]), static_cast<std::int32_t>(v[1])};
  }
  // A missing key yields the fallback, or an error if there is none. The word none gives the
  // marker rectangle for whichever key is read, so a caller that needs real coordinates must test
  // for it.
  Rect16 Rect(Line& line, const std::string& key, std::optional<Rect16> fallback) {
    const auto v = Get(line, key);
    if (!v) {
      if (!fallback) Fail(line, line.kind + " needs " + key + "=");
      return *fallback;
    }
    if (*v == "none") return kNoRect;
    const auto n = Numbers(line, key, *v, 4, -32768, 32767);
    return {static_cast<std::int16_t>(n[0]), static_cast<std::int16_t>(n[1]), static_cast<std::int16_t>(n[2]),
            static_cast<std::int16_t>(n[3])};
  }
  // Resolves a pen or brush to its offset in the object file. A missing key and none both give
  // kNone. Names are tried before numbers, and a raw number is passed on without checking that an
  // object lies there, which permits references that are wrong on purpose.
  std::uint32_t Object(Line& line, const std::string& key, const std::map<std::string, std::uint32_t>& names) {
    const auto v = Get(line, key);
    if (!v || *v == "none") return kNone;
    const auto it = names.find(*v);
    if (it != names.end()) return it->second;
    if (!v->empty() && (std::isdigit(static_cast<unsigned char>((*v)[0])) || (*v)[0] == '-'))
      return static_cast<std::uint32_t>(Number(line, key, *v, -2147483648LL, 0xFFFFFFFFLL));
    Fail(line, key + ": no " + key + " named \"" + *v + "\"");
  }
  Bytes Hex(Line& line, const std::string& key, const std::string& text) {
    if (text.size() % 2) Fail(line, key + ": an odd number of hex digits");
    Bytes out;
    // Prefixing each pair with 0x reuses Number's checks: 7F is parsed as 0x7F, and a pair with a
    // stray character is refused.
    for (std::size_t i = 0; i < text.size(); i += 2)
      out.push_back(static_cast<std::uint8_t>(Number(line, key, "0x" + text.substr(i, 2), 0, 255)));
    return out;
  }
  // Refuses names that Object could not tell apart from none or from a raw offset, hence no
  // leading digit or minus sign.
  std::string Name(Line& line) {
    const std::string name = Need(line, "name");
    if (name.empty() || name == "none" || std::isdigit(static_cast<unsigned char>(name[0])) || name[0] == '-')
      Fail(line, "name: \"" + name + "\" cannot name an object");
    return name;
  }

  // ---- records ----
  void Dispatch(Line& line) {
    const std::string& k = line.kind;
    if (k == "pen") return AddPen(line);
    if (k == "brush") return AddBrush(line);
    if (k == "page") return StartPage(line);
    last_was_end_ = false;
    if (k == "bitblt") return AddBitBlt(line);
    if (k == "patblt") return AddPatBlt(line);
    if (k == "state") return AddState(line);
    if (k == "reset") return static_cast<void>(Page().ResetState());
    if (k == "figure") return AddFigure(line);
    if (k == "pixel") return AddPixel(line);
    if (k == "pixelrect") return AddPixelRect(line);
    if (k == "dib") return AddDib(line);
    if (k == "stretch") return AddStretch(line);
    if (k == "reuse") return AddReuse(line);
    if (k == "text") return AddText(line);
    if (k == "end") {
      Page().End(static_cast<std::uint8_t>(Int(line, "sub", 0, 0, 255)));
      // Tells FinishPage that the page already closes with an end record written by hand.
      last_was_end_ = true;
      return;
    }
    if (k == "raw") return static_cast<void>(Page().Raw(Hex(line, "hex", Need(line, "hex"))));
    Fail(line, "unknown record kind \"" + k + "\"");
  }

  void AddPen(Line& line) {
    const std::string name = Name(line);
    const auto style = static_cast<std::uint16_t>(Int(line, "style", 0, 0, 0xFFFF));
    const std::int16_t width = Short(line, "width", 1);
    const std::uint32_t colour = Dword(line, "colour", 0);
    // The name maps to the offset returned by the writer. The object is written before a repeated
    // name is noticed, which does no harm as the error abandons the job.
    if (!pens_.emplace(name, objects_.Pen(style, width, width, colour)).second) Fail(line, "pen " + name + " exists");
  }

  void AddBrush(Line& line) {
    const std::string name = Name(line);
    const std::string style = Get(line, "style").value_or("solid");
    const std::uint32_t colour = Dword(line, "colour", 0);
    const auto hatch = Short(line, "hatch", 0);
    const std::uint32_t background = Dword(line, "background", 0xFFFFFF);
    std::uint32_t at;
    if (style == "pattern") {
      // A checkerboard: rows alternate 10101010 and 01010101. One byte covers 8 pixels, and the
      // zero after it pads the row to the 2 bytes given in the bitmap header.
      Bytes bits = {0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0};
      // The key is fetched just for pattern brushes, so bits= on another style is reported as a
      // key the brush does not take.
      if (const auto hex = Get(line, "bits")) {
        bits = Hex(line, "bits", *hex);
        if (bits.size() != 16) Fail(line, "bits: a pattern is 16 bytes (8 rows of 2)");
      }
      at = objects_.PatternBrush({0, 8, 8, 2, 1, 1}, bits);
    } else {
      // 0xFFFF serves as the mark for an unknown style and is caught before a brush is written.
      const std::uint16_t code = style == "solid"     ? kBrushSolid
                                 : style == "hollow"  ? kBrushHollow
                                 : style == "hatched" ? kBrushHatched
                                                      : 0xFFFF;
      if (code == 0xFFFF) Fail(line, "style: no brush style \"" + style + "\"");
      at = objects_.Brush(code, colour, hatch, background);
    }
    if (!brushes_.emplace(name, at).second) Fail(line, "brush " + name + " exists");
  }

  // Closes the page in progress before checking the new name, so that the list of written pages
  // includes it and a repeated name is found.
  void StartPage(Line& line) {
    FinishPage();
    const std::string file = Need(line, "file");
    // The name may become a file on disk, so separators and a leading dot are kept out; it cannot
    // be a path or climb to a parent directory.
    const bool plain = !file.empty() && file[0] != '.' && file.size() <= 64 &&
                       file.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") ==
                           std::string::npos;
    if (!plain) Fail(line, "file: \"" + file + "\" is not a plain file name (letters, digits, '.', '_', '-')");
    if (file == kObjectFileName) Fail(line, "file: the draw-object file is called " + file);
    for (const auto& p : job_.pages)
      if (p.first == file) Fail(line, "file: page " + file + " was written already");
    const std::string end = Get(line, "end").value_or("yes");
    if (end != "yes" && end != "no") Fail(line, "end: yes or no");
    page_name_ = file;
    page_end_ = end == "yes";
    page_.emplace();
    // Labels stand for offsets within one page and mean nothing in the next. Pens and brushes
    // stay, as the object file is shared by the whole job.
    labels_.clear();
    images_.clear();
  }

  // Gives the current page, starting the default one if a record comes before any page line.
  // Records should reach the writer through here, since page_ may be empty.
  DrawCommandWriter& Page() {
    if (!page_) {
      page_name_ = std::string(kFirstPageName);
      page_.emplace();
    }
    return *page_;
  }

  Bytes EndedPage() {
    DrawCommandWriter w;
    w.End();
    return w.Take();
  }

  // Adds the end record unless the page asked for none or already has one as its last record, then
  // stores the bytes and resets the flags. With no page open it does nothing, so calling it twice
  // is harmless.
  void FinishPage() {
    if (!page_) return;
    if (page_end_ && !last_was_end_) page_->End();
    job_.pages.emplace_back(page_name_, page_->Take());
    page_.reset();
    page_end_ = true;
    last_was_end_ = false;
  }

  // The current values serve as fallbacks, so a key left out keeps the default that the record
  // type came with.
  void Colours(Line& line, std::uint32_t& background, std::uint32_t& text) {
    background = Dword(line, "background", background);
    text = Dword(line, "text", text);
  }

  void AddBitBlt(Line& line) {
    BitmapBlit b;
    std::tie(b.x, b.y) = Pair(line, "at");
    const auto [cx, cy] = Size(line, "size");
    b.cx = static_cast<std::int16_t>(cx);
    b.cy = static_cast<std::int16_t>(cy);
    if (line.values.count("src")) std::tie(b.src_x, b.src_y) = Pair(line, "src");
    const auto bpp = static_cast<std::uint8_t>(Int(line, "bpp", 1, 1, 24));
    if (bpp != 1 && bpp != 8 && bpp != 24) Fail(line, "bpp: a blit bitmap has 1, 8 or 24 bits");
    b.brush = Object(line, "brush", brushes_);
    b.rop = Dword(line, "rop", kSrcCopy);
    Colours(line, b.bk_colour, b.text_colour);
    // Rounds a row up to whole 16-bit words: 10 pixels at 1 bit give 25 / 16 * 2 = 2 bytes, and 17
    // pixels give 32 / 16 * 2 = 4.
    const auto row_bytes = static_cast<std::uint16_t>((cx * bpp + 15) / 16 * 2);
    b.bitmap = {0, static_cast<std::int16_t>(cx), static_cast<std::int16_t>(cy), row_bytes, 1, bpp};
    b.rows.resize(static_cast<std::size_t>(row_bytes) * cy);
    // Neighbouring bytes alternate between 0x0F and 0xF0, and the order flips every 4 rows, which
    // makes a visible checker pattern. An empty bitmap skips the loop, so there is no division by
    // a zero row length.
    for (std::size_t i = 0; i < b.rows.size(); ++i)
      b.rows[i] = static_cast<std::uint8_t>((i / row_bytes / 4 + i % row_bytes) % 2 ? 0xF0 : 0x0F);
    Page().Add(b);
  }

  void AddPatBlt(Line& line) {
    PatternBlit p;
    std::tie(p.x, p.y) = Pair(line, "at");
    // Read as a pair and not through Size: no pixels are stored, so no area limit is needed and
    // negative extents are accepted.
    std::tie(p.cx, p.cy) = Pair(line, "size");
    p.brush = Object(line, "brush", brushes_);
    p.rop = Dword(line, "rop", kPatCopy);
    Colours(line, p.bk_colour, p.text_colour);
    Page().Add(p);
  }

  void DrawMode(Line& line, std::int16_t& rop2, std::int16_t& bk_mode, std::uint32_t& background, std::uint32_t& text) {
    rop2 = Short(line, "rop2", rop2);
    bk_mode = Short(line, "bkmode", bk_mode);
    Colours(line, background, text);
  }

  void AddState(Line& line) {
    SetState s;
    s.pen = Object(line, "pen", pens_);
    s.brush = Object(line, "brush", brushes_);
    DrawMode(line, s.rop2, s.bk_mode, s.bk_colour, s.text_colour);
    Page().Add(s);
  }

  // Builds the points of a rectangle in the given output style. Styles 4 and 5 go into a record
  // with its own pen, brush and modes; the others go into one without them, where such keys are
  // refused because nobody fetches them.
  void AddFigure(Line& line) {
    const auto style = static_cast<int>(Int(line, "style", 0, 0, 505));
    const Rect16 rect = Rect(line, "rect", std::nullopt);
    // The marker rectangle from rect=none passes Rect, but its corner is no usable coordinate for
    // a figure.
    if (rect.left == -32768 && rect.top == -32768) Fail(line, "rect: a figure needs a real rectangle");
    Points points;
    try {
      points = RectangleFigure(style, rect.left, rect.top, rect.right, rect.bottom);
    } catch (const std::invalid_argument&) {
      Fail(line, "style: " + std::to_string(style) + " is no output style (4, 5, 104, 105, 205, 305, 405, 505)");
    }
    if (style == 4 || style == 5) {
      Figure f;
      f.sub_kind = style == 4 ? 3 : 5;
      f.clip = Rect(line, "clip", kNoRect);
      f.pen = Object(line, "pen", pens_);
      f.brush = Object(line, "brush", brushes_);
      DrawMode(line, f.rop2, f.bk_mode, f.bk_colour, f.text_colour);
      f.count = points.count;
      f.points = std::move(points.data);
      Page().Add(f);
      return;
    }
    // Must cover each style that RectangleFigure accepts besides 4 and 5; at() would otherwise
    // throw an exception that carries no line number.
    static const std::map<int, std::uint8_t> kSubKinds = {{104, 4}, {105, 6}, {205, 7}, {305, 8}, {405, 9}, {505, 10}};
    StateFigure f{kSubKinds.at(style), Rect(line, "clip", rect), points.count, std::move(points.data)};
    Page().Add(f);
  }

  void AddPixel(Line& line) {
    Pixel p;
    std::tie(p.x, p.y) = Pair(line, "at");
    p.colour = Dword(line, "colour", 0);
    p.rop2 = Short(line, "rop2", 13);
    Page().Add(p);
  }

  void AddPixelRect(Line& line) {
    PixelRect p;
    std::tie(p.x1, p.y1) = Pair(line, "from");
    std::tie(p.x2, p.y2) = Pair(line, "to");
    p.colour = Dword(line, "colour", 0);
    p.rop2 = Short(line, "rop2", 13);
    Page().Add(p);
  }

  struct Image {
    Bytes info;
    DibImage image;
    std::int32_t width, height;
  };

  // Builds the pixels and header shared by dib and stretch, then codes the bits as asked. It
  // fetches its own keys from the line; the caller moves info and image into its record and uses
  // the size for defaults.
  Image MakeImage(Line& line, int default_bpp) {
    const auto [width, height] = Size(line, "size");
    const int bpp = static_cast<int>(Int(line, "bpp", default_bpp, 1, 32));
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
      Fail(line, "bpp: 1, 4, 8, 16, 24 or 32");
    const std::string compression = Get(line, "compression").value_or("rgb");
    static const std::map<std::string, DWORD> kCompressions = {
        {"rgb", BI_RGB}, {"rle8", BI_RLE8}, {"rle4", BI_RLE4}, {"bitfields", BI_BITFIELDS}};
    const auto c = kCompressions.find(compression);
    if (c == kCompressions.end()) Fail(line, "compression: rgb, rle4, rle8 or bitfields");
    const bool topdown = Int(line, "topdown", 0, 0, 1);
    const auto seed = static_cast<unsigned>(Int(line, "seed", 0, 0, 0xFFFF));
    const bool photo = Int(line, "photo", 0, 0, 1);
    const bool rle = c->second == BI_RLE4 || c->second == BI_RLE8;
    // RLE data is already compressed and has no fixed row length for the run coder to work with,
    // so it defaults to raw.
    std::string coding = Get(line, "coding").value_or(rle ? "raw" : "runs");
    DibFixture dib;
    if (photo) {
      if (bpp != 24 || c->second != BI_RGB || topdown) Fail(line, "photo: a photo is 24-bit, bottom-up, uncompressed");
      dib = PhotoDib(width, height, seed + 1);
    } else {
      try {
        // A negative height is how a DIB header says that its first row is the top one.
        dib = PatternDib(width, topdown ? -height : height, bpp, c->second, seed);
      } catch (const std::invalid_argument&) {
        Fail(line, "compression: " + compression + " does not go with " + std::to_string(bpp) + " bits");
      }
    }
    // With coding=none the image stays empty while the header still describes one.
    Image image{dib.info, {}, width, height};
    if (coding == "runs") {
      if (rle) Fail(line, "coding: RLE bits travel uncoded (coding=raw)");
      image.image = RunImage(dib.bits, DibRowBytes(width, bpp), static_cast<std::uint32_t>(height));
    } else if (coding == "raw") {
      image.image = RawImage(dib.bits);
    } else if (coding != "none") {
      Fail(line, "coding: runs, raw or none");
    }
    return image;
  }

  void AddDib(Line& line) {
    DibToDevice d;
    std::tie(d.x, d.y) = Pair(line, "at");
    // The image has to come first, because its size supplies the defaults for the clip and the
    // scan count.
    Image image = MakeImage(line, 24);
    d.clip = Rect(line, "clip",
                  Rect16{d.x, d.y, static_cast<std::int16_t>(d.x + image.width), static_cast<std::int16_t>(d.y + image.height)});
    d.first_scan = static_cast<std::uint16_t>(Int(line, "first", 0, 0, 0xFFFF));
    d.scan_count = static_cast<std::uint16_t>(Int(line, "scans", image.height, 0, 0xFFFF));
    Colours(line, d.bk_colour, d.text_colour);
    d.info = std::move(image.info);
    d.image = std::move(image.image);
    Page().Add(d);
  }

  // Fills what stretch and reuse have in common. The one rectangle serves as both clip and
  // destination: 10,20,110,70 puts the corner at 10,20 with a size of 100 by 50. The source size
  // is the whole image unless src is given.
  void StretchFields(Line& line, StretchDib& s, std::int32_t width, std::int32_t height) {
    s.clip = Rect(line, "rect", std::nullopt);
    s.dst_x = s.clip.left;
    s.dst_y = s.clip.top;
    s.dst_width = static_cast<std::int16_t>(s.clip.right - s.clip.left);
    s.dst_height = static_cast<std::int16_t>(s.clip.bottom - s.clip.top);
    s.src_width = static_cast<std::int16_t>(width);
    s.src_height = static_cast<std::int16_t>(height);
    if (const auto src = Get(line, "src")) {
      const auto v = Numbers(line, "src", *src, 4, -32768, 32767);
      s.src_x = static_cast<std::int16_t>(v[0]);
      s.src_y = static_cast<std::int16_t>(v[1]);
      s.src_width = static_cast<std::int16_t>(v[2]);
      s.src_height = static_cast<std::int16_t>(v[3]);
    }
    s.brush = Object(line, "brush", brushes_);
    s.rop = Dword(line, "rop", kSrcCopy);
    Colours(line, s.bk_colour, s.text_colour);
  }

  void AddStretch(Line& line) {
    StretchDib s;
    Image image = MakeImage(line, 24);
    StretchFields(line, s, image.width, image.height);
    s.info = std::move(image.info);
    s.image = std::move(image.image);
    const auto label = Get(line, "label");
    // The returned offset is what a later reuse record stores, so it is kept under the label.
    const std::uint32_t at = Page().Add(s);
    if (label && !labels_.emplace(*label, at).second) Fail(line, "label: " + *label + " names another record");
    // Filled together with labels_, so a label found there has a size here too.
    if (label) images_[*label] = {image.width, image.height};
  }

  // Writes a record that points back to an earlier stretch on the same page. Info and image are
  // left empty, since the pixels are those of the named record.
  void AddReuse(Line& line) {
    const std::string label = Need(line, "of");
    const auto it = labels_.find(label);
    if (it == labels_.end()) Fail(line, "of: no stretch labelled \"" + label + "\" on this page");
    StretchDib s;
    // The size of the original image is needed again as the default source rectangle.
    const auto size = images_.at(label);
    StretchFields(line, s, size.first, size.second);
    Page().AddReuse(s, it->second);
  }

  void AddText(Line& line) {
    Text t = TextLine(0, 0, Need(line, "string"), {});
    if (t.string.size() > 32767) Fail(line, "string: longer than 32767 bytes");
    std::tie(t.x, t.y) = Pair(line, "at");
    // The default clip allows 10 units a character and 16 in height: AB at 5,5 gets 5,5,25,21. The
    // sums are done in int and capped at 32767 so that long strings do not wrap to negative edges.
    t.clip = Rect(line, "clip",
                  Rect16{t.x, t.y, static_cast<std::int16_t>(std::min<int>(32767, t.x + 10 * static_cast<int>(t.string.size()))),
                         static_cast<std::int16_t>(std::min<int>(32767, t.y + 16))});
    t.opaque = Rect(line, "opaque", kNoRect);
    if (const auto widths = Get(line, "widths"))
      for (const std::int64_t w : Numbers(line, "widths", *widths, 0, -32768, 32767))
        t.widths.push_back(static_cast<std::int16_t>(w));
    if (t.widths.size() > 32767) Fail(line, "widths: more than 32767");
    t.options = static_cast<std::uint16_t>(Int(line, "options", 4, 0, 0xFFFF));
    t.bk_mode = Short(line, "bkmode", 1);
    t.bk_colour = Dword(line, "background", 0xFFFFFF);
    t.text_colour = Dword(line, "colour", 0);
    t.char_extra = Short(line, "charextra", 0);
    Page().Add(t);
  }

  DescribedJob job_;
  DrawObjectWriter objects_;
  // Pens and brushes hold offsets into the object file, labels hold offsets into the current page.
  std::map<std::string, std::uint32_t> pens_, brushes_, labels_;
  std::map<std::string, std::pair<std::int32_t, std::int32_t>> images_;
  // Empty until the first record or page line arrives.
  std::optional<DrawCommandWriter> page_;
  std::string page_name_;
  bool page_end_ = true;
  bool last_was_end_ = false;
};

}  // namespace

DescribedJob ReadDescription(std::string_view text) { return Reader().Read(text); }

}  // namespace drawfix
