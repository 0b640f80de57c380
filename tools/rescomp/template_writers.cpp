/*
 * Turns dialog, menu, toolbar and icon or cursor descriptions into the byte layouts that Windows
 * resources use. Each writer appends fields in layout order to its own ByteWriter and hands the
 * bytes over at the end, so the order of the calls is the format itself. The dialog, menu and
 * toolbar writers take their input as given, while the icon reader checks the file's header, sizes
 * and offsets before copying from it and reports a failure through its error text.
 */
#include "tools/rescomp/template_writers.h"

#include "platform/byte_order.h"

namespace rescomp {
namespace {

// The closing zero is written even for an empty text, which thus takes one zero word.
void put_text16(platform::ByteWriter& out, const std::u16string& value) {
  for (char16_t c : value) out.u16(static_cast<std::uint16_t>(c));
  out.u16(0);
}

// The outer remainder turns a padding of 4 into 0: size 10 gets two bytes, size 12 none.
void pad_to_dword(platform::ByteWriter& out) { out.zeros((4 - out.size() % 4) % 4); }

// Writes one level depth first: a popup's children follow its text directly, and the end flag on
// the last of them is what returns a reader to the parent level. A popup with no children would
// leave no such flag.
void write_menu_level(platform::ByteWriter& out, const std::vector<MenuEntry>& items) {
  constexpr std::uint16_t kPopup = 0x10;
  constexpr std::uint16_t kEnd = 0x80;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const MenuEntry& item = items[i];
    std::uint16_t flags = static_cast<std::uint16_t>(item.flags | (i + 1 == items.size() ? kEnd : 0));
    out.u16(flags);
    // A popup has no id word, so its text comes right after the flags.
    if (!(flags & kPopup)) out.u16(item.id);
    put_text16(out, item.text);
    if (flags & kPopup) write_menu_level(out, item.children);
  }
}

}  // namespace

std::vector<std::uint8_t> WriteDialogTemplate(const DialogSpec& dialog) {
  platform::ByteWriter out;
  out.u32(dialog.style);
  out.u32(dialog.ex_style);
  out.u16(static_cast<std::uint16_t>(dialog.controls.size()));
  for (std::int16_t v : {dialog.x, dialog.y, dialog.cx, dialog.cy}) out.u16(static_cast<std::uint16_t>(v));
  // The word 0xFFFF announces that an ordinal follows instead of a text; class and text of a
  // control use the same form below.
  if (dialog.menu) {
    out.u16(0xFFFF);
    out.u16(dialog.menu);
  } else {
    out.u16(0);
  }
  if (dialog.class_name.empty()) out.u16(0);
  else put_text16(out, dialog.class_name);
  put_text16(out, dialog.caption);
  constexpr std::uint32_t kSetFont = 0x40;
  // Size and face are present only when the style has this bit; a reader decides by the style
  // alone, so the two must agree.
  if (dialog.style & kSetFont) {
    out.u16(dialog.point_size);
    put_text16(out, dialog.face);
  }
  for (const DialogControl& control : dialog.controls) {
    // Each control starts on a 4-byte boundary counted from the template's start. The padding goes
    // before a control, so none trails the last one.
    pad_to_dword(out);
    out.u32(control.style);
    out.u32(control.ex_style);
    for (std::int16_t v : {control.x, control.y, control.cx, control.cy}) out.u16(static_cast<std::uint16_t>(v));
    out.u16(control.id);
    if (control.class_atom) {
      out.u16(0xFFFF);
      out.u16(control.class_atom);
    } else {
      put_text16(out, control.class_name);
    }
    if (control.text_is_ordinal) {
      out.u16(0xFFFF);
      out.u16(control.ordinal);
    } else {
      put_text16(out, control.text);
    }
    out.u16(0);  // no creation data
  }
  return out.take();
}

std::vector<std::uint8_t> WriteMenuTemplate(const std::vector<MenuEntry>& items) {
  platform::ByteWriter out;
  out.u16(0);  // version
  out.u16(0);  // header size
  write_menu_level(out, items);
  return out.take();
}

// The result is four header words and one word per id, so three ids give 14 bytes.
std::vector<std::uint8_t> WriteToolbar(std::uint16_t width, std::uint16_t height, const std::vector<std::uint16_t>& ids) {
  platform::ByteWriter out;
  out.u16(1);
  out.u16(width);
  out.u16(height);
  out.u16(static_cast<std::uint16_t>(ids.size()));
  for (std::uint16_t id : ids) out.u16(id);
  return out.take();
}

std::optional<IconGroup> ReadIconFile(const std::vector<std::uint8_t>& file, bool cursor, std::uint16_t first_id,
                                      std::string& error) {
  const char* kind = cursor ? "cursor" : "icon";
  constexpr std::size_t kHeader = 6, kEntry = 16;
  if (file.size() < kHeader || platform::load_le16(file.data()) != 0 ||
      platform::load_le16(file.data() + 2) != (cursor ? 2 : 1)) {
    error = std::string("not an .") + (cursor ? "cur" : "ico") + " file";
    return std::nullopt;
  }
  std::size_t count = platform::load_le16(file.data() + 4);
  if (count == 0) {
    error = std::string("the ") + kind + " file holds no images";
    return std::nullopt;
  }
  // All directory entries must be present before the loop reads them, and the last id must fit 16
  // bits: from first_id 65535 one image passes, two do not.
  if (file.size() < kHeader + count * kEntry || first_id + count - 1 > 0xFFFF) {
    error = std::string("the ") + kind + " file is cut short";
    return std::nullopt;
  }
  IconGroup group;
  platform::ByteWriter directory;
  directory.u16(0);
  directory.u16(cursor ? 2 : 1);
  directory.u16(static_cast<std::uint16_t>(count));
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = file.data() + kHeader + i * kEntry;
    std::uint32_t size = platform::load_le32(entry + 8);
    std::uint32_t offset = platform::load_le32(entry + 12);
    // The offset is tested first so that the subtraction cannot wrap. In a 100-byte file, offset
    // 90 with size 20 is refused, as only 10 bytes remain.
    if (offset > file.size() || size > file.size() - offset || size < 12) {
      error = "image " + std::to_string(i + 1) + " of the " + kind + " file lies outside it";
      return std::nullopt;
    }
    std::vector<std::uint8_t> image(file.begin() + offset, file.begin() + offset + size);
    // Planes and bits from the image's own header when it is a bitmap (a PNG image keeps the entry's).
    std::uint16_t planes = cursor ? 1 : platform::load_le16(entry + 4);
    std::uint16_t bits = cursor ? 0 : platform::load_le16(entry + 6);
    if (image.size() >= 16 && platform::load_le32(image.data()) == 40) {
      planes = platform::load_le16(image.data() + 12);
      bits = platform::load_le16(image.data() + 14);
    }
    std::uint16_t id = static_cast<std::uint16_t>(first_id + i);
    if (cursor) {
      // The hot spot stands where an icon keeps planes and bits.
      platform::ByteWriter with_hot_spot;
      // In a .cur entry these two words are the hot spot's x and y.
      with_hot_spot.u16(platform::load_le16(entry + 4));
      with_hot_spot.u16(platform::load_le16(entry + 6));
      with_hot_spot.bytes(image.data(), image.size());
      image = with_hot_spot.take();
      // A size byte of 0 stands for 256, which does not fit a byte; the cursor directory has words
      // and stores the real number.
      unsigned width = entry[0] ? entry[0] : 256, height = entry[1] ? entry[1] : 256;
      directory.u16(static_cast<std::uint16_t>(width));
      directory.u16(static_cast<std::uint16_t>(height * 2));  // colour and mask
      directory.u16(planes);
      directory.u16(bits);
    } else {
      directory.u8(entry[0]);
      directory.u8(entry[1]);
      directory.u8(entry[2]);
      directory.u8(0);
      directory.u16(planes);
      directory.u16(bits);
    }
    // Taken after the hot spot was put in front, so a 300-byte cursor image is listed with 304
    // bytes.
    directory.u32(static_cast<std::uint32_t>(image.size()));
    // Image i of the group carries first_id + i, so the images must be stored under ids in this
    // same order.
    directory.u16(id);
    group.images.push_back(std::move(image));
  }
  group.directory = directory.take();
  return group;
}

}  // namespace rescomp
