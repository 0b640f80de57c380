/*
 * Turns the raw bytes of a dialog template into a DialogTemplate, or into nullopt when some part
 * cannot be read or converted. The first two words decide between the standard and the extended
 * layout; then the head, the optional font block and the items are read in storage order by one
 * TemplateCursor. A failed read returns zero and leaves the cursor failed, so a run of fields can
 * be read first and checked once with ok(). Values read since the last check mean nothing until
 * ok() has been tested.
 */
#include "platform/ui/dialog_template.h"

#include "platform/byte_order.h"
#include "platform/ui/internal/code_page.h"

namespace platform::ui {
namespace {

constexpr DWORD kSetFont = 0x0040;    // DS_SETFONT
constexpr DWORD kShellFont = 0x0048;  // DS_SHELLFONT: DS_SETFONT | DS_FIXEDSYS

// A bounded little-endian cursor; every read fails once past the end.
class TemplateCursor {
 public:
  // Only the view is kept, so the bytes must outlive the cursor and the spans that take() returns.
  explicit TemplateCursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool ok() const { return ok_; }
  std::size_t position() const { return position_; }

  WORD u16() {
    if (!need(2)) return 0;
    WORD v = load_le16(bytes_.data() + position_);
    position_ += 2;
    return v;
  }
  DWORD u32() {
    if (!need(4)) return 0;
    DWORD v = load_le32(bytes_.data() + position_);
    position_ += 4;
    return v;
  }
  std::uint8_t u8() {
    if (!need(1)) return 0;
    return bytes_[position_++];
  }
  short s16() { return static_cast<short>(u16()); }
  // A NUL-terminated UTF-16 text.
  std::u16string text() {
    std::u16string out;
    for (;;) {
      WORD c = u16();
      // A failed u16() also returns 0, so an unterminated text ends the loop as well; callers tell
      // the two apart with ok().
      if (!ok_ || c == 0) return out;
      out += static_cast<char16_t>(c);
    }
  }
  // Rounds the offset from the start of the template, not the memory address: 18 becomes 20, and
  // 20 stays.
  void align4() {
    // A read past the end then fails.
    position_ = (position_ + 3) & ~std::size_t{3};
  }
  std::span<const std::uint8_t> take(std::size_t size) {
    if (!need(size)) return {};
    auto out = bytes_.subspan(position_, size);
    position_ += size;
    return out;
  }
  void fail() { ok_ = false; }

 private:
  // The position is compared with the size before subtracting, because align4() can move it past
  // the end and the unsigned difference would wrap: 10 bytes at position 12 must not look like
  // plenty left.
  bool need(std::size_t size) {
    if (!ok_ || position_ > bytes_.size() || bytes_.size() - position_ < size) {
      ok_ = false;
      return false;
    }
    return true;
  }
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
  bool ok_ = true;
};

bool convert(const std::u16string& wide, UINT code_page, std::string& out) {
  auto ansi = AnsiFromUtf16(wide, code_page);
  if (!ansi) return false;
  out = std::move(*ansi);
  return true;
}

// Name or ordinal: 0x0000 none, 0xFFFF and a number, else a UTF-16 text.
bool read_name(TemplateCursor& cursor, UINT code_page, TemplateName& name) {
  WORD first = cursor.u16();
  if (!cursor.ok()) return false;
  if (first == 0) return true;
  if (first == 0xFFFF) {
    name.is_ordinal = true;
    name.ordinal = cursor.u16();
    return cursor.ok();
  }
  // The first word was already consumed as a character of the text, so it is put back in front of
  // the rest.
  std::u16string wide(1, static_cast<char16_t>(first));
  wide += cursor.text();
  return cursor.ok() && convert(wide, code_page, name.text);
}

bool read_item(TemplateCursor& cursor, bool extended, UINT code_page, DialogItem& item) {
  // Class, title and creation data have variable lengths, so the previous item may end at an
  // offset that is no multiple of 4.
  cursor.align4();
  if (extended) {
    item.help_id = cursor.u32();
    item.ex_style = cursor.u32();
    item.style = cursor.u32();
  } else {
    item.style = cursor.u32();
    item.ex_style = cursor.u32();
  }
  item.x = cursor.s16();
  item.y = cursor.s16();
  item.cx = cursor.s16();
  item.cy = cursor.s16();
  if (extended) {
    item.id = static_cast<int>(cursor.u32());
  } else {
    WORD id = cursor.u16();
    // A WORD widens without a sign, so 0xFFFF would become 65535; the 32-bit id above reaches -1
    // through its cast.
    item.id = id == 0xFFFF ? -1 : id;
  }
  TemplateName window_class;
  if (!read_name(cursor, code_page, window_class)) return false;
  if (window_class.is_ordinal) {
    const char* name = PredefinedControlClass(window_class.ordinal);
    // An atom outside the table refuses the whole template, as does an empty class text below.
    if (!*name) return false;
    item.class_name = name;
  } else {
    if (window_class.text.empty()) return false;
    item.class_name = window_class.text;
  }
  if (!read_name(cursor, code_page, item.title)) return false;
  WORD extra = cursor.u16();
  if (!cursor.ok()) return false;
  if (extra) {
    // The standard layout counts the size word itself; the extended one does not.
    std::size_t size = extended ? extra : (extra >= 2 ? extra - 2u : 0u);
    auto data = cursor.take(size);
    item.creation_data.assign(data.begin(), data.end());
  }
  // Catches a take() that ran past the end and returned an empty span.
  return cursor.ok();
}

}  // namespace

// Unknown atoms give an empty string rather than null, so callers may look at the first character
// directly.
const char* PredefinedControlClass(WORD atom) {
  switch (atom) {
    case 0x0080: return "Button";
    case 0x0081: return "Edit";
    case 0x0082: return "Static";
    case 0x0083: return "ListBox";
    case 0x0084: return "ScrollBar";
    case 0x0085: return "ComboBox";
    default: return "";
  }
}

std::optional<DialogTemplate> ReadDialogTemplate(std::span<const std::uint8_t> bytes, UINT code_page) {
  TemplateCursor cursor(bytes);
  DialogTemplate dialog;
  WORD version = cursor.u16();
  WORD signature = cursor.u16();
  dialog.extended = version == 1 && signature == 0xFFFF;
  WORD count = 0;
  if (dialog.extended) {
    dialog.help_id = cursor.u32();
    dialog.ex_style = cursor.u32();
    dialog.style = cursor.u32();
  } else {
    // Without the extended mark, the two words already read are the low and high halves of the
    // style: 0x0000 and 0x80C8 make 0x80C80000.
    dialog.style = static_cast<DWORD>(version) | (static_cast<DWORD>(signature) << 16);
    dialog.ex_style = cursor.u32();
  }
  count = cursor.u16();
  dialog.x = cursor.s16();
  dialog.y = cursor.s16();
  dialog.cx = cursor.s16();
  dialog.cy = cursor.s16();
  if (!cursor.ok()) return std::nullopt;
  if (!read_name(cursor, code_page, dialog.menu) || !read_name(cursor, code_page, dialog.window_class))
    return std::nullopt;
  if (dialog.window_class.is_ordinal) return std::nullopt;  // no class atoms are registered under fixed numbers
  std::u16string title = cursor.text();
  if (!cursor.ok() || !convert(title, code_page, dialog.title)) return std::nullopt;
  // The font fields are present only with this style bit; reading them without it would take the
  // first item's bytes for a font.
  if ((dialog.style & kSetFont) || (dialog.style & kShellFont) == kShellFont) {
    dialog.point_size = cursor.u16();
    if (dialog.extended) {
      dialog.weight = cursor.u16();
      dialog.italic = cursor.u8() != 0;
      // Not stored, but it must be consumed for the face text to start at the right offset.
      cursor.u8();  // character set
    }
    std::u16string face = cursor.text();
    if (!cursor.ok() || !convert(face, code_page, dialog.face)) return std::nullopt;
  }
  // Each item takes at least 18 bytes: a count beyond what the bytes can hold is refused at once.
  if (static_cast<std::size_t>(count) * 18 > bytes.size()) return std::nullopt;
  // The count comes from the input, so memory is set aside only after the test above; 100 items,
  // for instance, need at least 1800 bytes.
  dialog.items.resize(count);
  for (auto& item : dialog.items)
    if (!read_item(cursor, dialog.extended, code_page, item)) return std::nullopt;
  return dialog;
}

}  // namespace platform::ui
