/*
 * Parses a text index and picks the row that fits the job's keys. The text holds a version marker,
 * a heading, rows of columns and, behind them, three lines of names. Because some keys are
 * positions in those name lists, SelectIndexRow first stores the rows in a temporary block, then
 * reads the names and only then compares. Rows and name lists hold views into the text, so it must
 * stay in place until the call returns; the result carries numbers only.
 */
#include "colour/index_table.h"

#include <string_view>

#include "support/blocks.h"

namespace inkdither {
namespace {

constexpr int kMaxRows = 200;
constexpr int kMaxFirstNames = 12;
constexpr int kMaxSecondNames = 30;
constexpr int kMaxThirdNames = 12;
constexpr std::size_t kMaxNameLength = 11;

// Reads the index text token by token; the end of the view acts as its NUL.
class TextCursor {
 public:
  explicit TextCursor(Bytes text) : text_(text) {}

  // Reading beyond the view yields 0, so the loops end there without checks of their own.
  int peek(std::size_t ahead = 0) const {
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : 0;
  }
  bool at_end() const { return peek() == 0 || peek() == 0x1A; }
  bool at_line_end() const { return at_end() || peek() == '\r' || peek() == '\n'; }

  // The next token of the current line; empty at the end of the line.
  std::string_view token() {
    while (peek() == ' ' || peek() == '\t') ++pos_;
    std::size_t start = pos_;
    while (!at_line_end() && peek() != ' ' && peek() != '\t') ++pos_;
    // A token never leaves its line, so a missing column comes back empty and ParseNumber makes it
    // 0.
    return std::string_view(reinterpret_cast<const char*>(text_.data()) + start, pos_ - start);
  }
  // Skips the rest of the line and every CR and LF after it.
  void skip_line() {
    while (!at_line_end()) ++pos_;
    while (peek() == '\r' || peek() == '\n') ++pos_;
  }
  // Moves just behind the first "//"; false when the text has none.
  bool find_marker() {
    while (!at_end()) {
      if (peek() == '/' && peek(1) == '/') {
        pos_ += 2;
        return true;
      }
      ++pos_;
    }
    return false;
  }

 private:
  Bytes text_;
  std::size_t pos_ = 0;
};

// A minus sign anywhere makes the result negative, and other characters are not rejected. Unsigned
// arithmetic lets long numbers wrap instead of overflowing.
std::int32_t ParseNumber(std::string_view token) {
  std::uint32_t value = 0;
  bool negative = false;
  for (char c : token) {
    if (c == '-') {
      negative = true;
      continue;
    }
    value = value * 10 + static_cast<std::uint32_t>(static_cast<unsigned char>(c) - '0');
  }
  return static_cast<std::int32_t>(negative ? 0u - value : value);
}

struct NameList {
  std::string_view names[kMaxSecondNames];
  int count = 0;

  // The later position counts when a name occurs twice; not found gives 0.
  int position(std::string_view name) const {
    int found = 0;
    for (int i = 0; i < count; ++i)
      if (names[i] == name) found = i;
    return found;
  }
};

struct Row {
  std::int32_t id, set_id, xres, yres, number, bits;
  std::string_view first, second, third;
};

// Reads the names of one line into list; false when the line breaks a limit.
bool ReadNames(TextCursor& cursor, NameList& list, int limit, std::string_view first) {
  // The first token comes from the caller, because the second name line may open with a number
  // that has to be taken off first.
  std::string_view name = first;
  while (!name.empty()) {
    if (list.count == limit || name.size() > kMaxNameLength) return false;
    list.names[list.count++] = name;
    name = cursor.token();
  }
  cursor.skip_line();
  return true;
}

}  // namespace

// The text must contain one of the two end bytes, as nothing else stops the loop.
std::size_t MeasureIndexText(const unsigned char* p) {
  std::size_t n = 0;
  while (p[n] != 0 && p[n] != 0x1A) ++n;
  return n;
}

IndexSelection SelectIndexRow(Bytes text, const IndexKeys& keys) {
  IndexSelection result;
  Block rows_block;
  if (DWORD code = ObtainBlock(sizeof(Row) * kMaxRows, false, rows_block); code != CM_OK) {
    result.code = code;
    return result;
  }
  Row* rows = static_cast<Row*>(rows_block.data);
  int row_count = 0;
  // Every exit after the allocation goes through here, which releases the rows.
  auto finish = [&](DWORD code) {
    ReleaseBlock(rows_block.handle);
    result.code = code;
    return result;
  };

  TextCursor cursor(text);
  if (cursor.find_marker()) {
    // The digit must follow the two slashes directly: 300 there sets version 300, while a marker
    // not followed by 3 leaves the preset 200.
    if (cursor.peek() == '3') result.version = ParseNumber(cursor.token());
    cursor.skip_line();
  }
  cursor.skip_line();  // heading

  while (!cursor.at_end()) {
    std::string_view first = cursor.token();
    if (!first.empty() && first[0] == '/') {
      cursor.skip_line();
      break;
    }
    // Tested after the closing slash line, so exactly 200 rows are still accepted.
    if (row_count == kMaxRows) return finish(CM_ERR_RESOURCE);
    Row& row = rows[row_count++];
    row.id = ParseNumber(first);
    row.set_id = ParseNumber(cursor.token());
    // A set id of 0 turns into -1, the value the result starts with.
    if (row.set_id == 0) row.set_id = -1;
    row.first = cursor.token();
    row.second = cursor.token();
    row.xres = ParseNumber(cursor.token());
    row.yres = ParseNumber(cursor.token());
    row.third = cursor.token();
    row.number = ParseNumber(cursor.token());
    row.bits = ParseNumber(cursor.token());
    cursor.skip_line();
  }

  NameList first_names, second_names, third_names;
  if (!ReadNames(cursor, first_names, kMaxFirstNames, cursor.token())) return finish(CM_ERR_RESOURCE);
  std::int32_t base = 0;
  std::string_view lead = cursor.token();
  // A second name line not starting with P opens with a base for its positions: base 100 makes
  // position 2 match key 102.
  if (lead.empty() || lead[0] != 'P') {
    base = ParseNumber(lead);
    lead = cursor.token();
  }
  if (!ReadNames(cursor, second_names, kMaxSecondNames, lead)) return finish(CM_ERR_RESOURCE);
  if (!ReadNames(cursor, third_names, kMaxThirdNames, cursor.token())) return finish(CM_ERR_RESOURCE);

  for (int i = 0; i < row_count; ++i) {
    const Row& row = rows[i];
    if (first_names.position(row.first) != keys.kind) continue;
    if (third_names.position(row.third) != keys.variant) continue;
    const auto second = static_cast<std::uint32_t>(second_names.position(row.second)) + static_cast<std::uint32_t>(base);
    if (static_cast<std::int32_t>(second) != keys.second_name) continue;
    if (row.number != keys.number) continue;
    if (row.xres != keys.x_resolution || row.yres != keys.y_resolution) continue;
    if (result.version >= 300 && row.bits != keys.bits) continue;
    // The loop goes on after a match, so a later one overwrites an earlier one. A row id of 0
    // reads as no match at the end.
    result.row_id = row.id;
    result.halftone_set_id = row.set_id;
  }
  return finish(result.row_id == 0 ? CM_ERR_RESOURCE : CM_OK);
}

}  // namespace inkdither
