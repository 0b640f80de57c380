/*
 * Turns in-memory descriptions into the byte images of files; nothing here touches the disk. The
 * builders append fields to a ByteWriter in file order and hand over the result with take(), so
 * the order of the calls is the file format. Record counts are written ahead of the records they
 * count. Cfg states how many user modes and forms there are while Ucf writes them, so both files
 * must come from the same Model values to agree.
 */
#include "propfix.h"

#include "platform/byte_order.h"

namespace propfix {

using platform::ByteWriter;

Bytes Model::Dat() const {
  ByteWriter w;
  w.u16(0);
  w.u16(static_cast<std::uint16_t>(version));
  w.u16(static_cast<std::uint16_t>(flags1));
  w.u16(static_cast<std::uint16_t>(flags2));
  // The counts stand in the order of the record loops below; the third is fixed at zero and has no
  // loop. SampleModel gives 3, 2, 0, 1, 4, 2, 1.
  for (std::size_t n : {papers.size(), sources.size(), std::size_t(0), media.size(), halftones.size(), resolutions.size(),
                        inks.size()})
    w.u16(static_cast<std::uint16_t>(n));
  w.zeros(6);
  w.u32(0);
  // A paper takes 52 bytes, so the sample's three fill 156 bytes after the 32-byte header.
  for (const auto& p : papers) {
    w.i16(static_cast<std::int16_t>(p.id));
    w.i32(p.width);
    w.i32(p.length);
    for (int m : p.margins) w.i32(m);
    for (int m : p.second_margins) w.i32(m);
    w.u16(static_cast<std::uint16_t>(p.measurement));
    w.u16(static_cast<std::uint16_t>(p.source_mask));
    w.u16(static_cast<std::uint16_t>(p.flags));
    w.u16(static_cast<std::uint16_t>(p.kind));
    w.u16(0);
  }
  for (const auto& s : sources) {
    w.i16(static_cast<std::int16_t>(s.id));
    w.u32(s.flags);
    // A limit fills four bytes, its low word and then a zero word: 3300 becomes E4 0C 00 00. A
    // negative limit would not be sign-extended.
    for (int v : {s.max_user_width, s.max_user_length, s.min_user_width, s.min_user_length}) {
      w.u16(static_cast<std::uint16_t>(v));
      w.u16(0);
    }
    w.i32(s.max_printable_width);
    w.u16(static_cast<std::uint16_t>(s.name_number));
  }
  for (const auto& m : media) {
    w.u16(static_cast<std::uint16_t>(m.id));
    w.u16(static_cast<std::uint16_t>(m.mode_value));
    w.u16(0);
    w.u16(static_cast<std::uint16_t>(m.flags));
    w.u16(static_cast<std::uint16_t>(m.name_number));
  }
  for (const auto& h : halftones) {
    w.u16(static_cast<std::uint16_t>(h.base));
    w.u16(static_cast<std::uint16_t>(h.code));
    w.u16(0);
  }
  for (const auto& r : resolutions) {
    w.u16(0);
    w.u16(static_cast<std::uint16_t>(r.media_index));
    w.zeros(4);
    w.u16(static_cast<std::uint16_t>(r.code));
    w.u32(r.flags);
    for (int v : {r.successor_colour, r.successor_mono, r.ink_colour, r.ink_mono, r.xdpi, r.ydpi})
      w.u16(static_cast<std::uint16_t>(v));
  }
  for (const auto& k : inks) {
    w.zeros(4);
    for (int v : {k.dot, k.w6, k.w8, k.w10, k.w12}) w.u16(static_cast<std::uint16_t>(v));
    w.u8(static_cast<std::uint8_t>(k.flags));
    w.zeros(5);
    w.u16(static_cast<std::uint16_t>(k.mask));
  }
  w.bytes(defaults.data(), defaults.size());
  return w.take();
}

Bytes Model::Cfg() const {
  ByteWriter w;
  w.u16(static_cast<std::uint16_t>(cfg_version));
  for (std::size_t n : {groupA.size(), groupB.size(), groupC.size(), std::size_t(user_modes), std::size_t(user_forms)})
    w.u16(static_cast<std::uint16_t>(n));
  w.zeros(4);
  for (const auto* group : {&groupA, &groupB, &groupC})
    for (const auto& m : *group) {
      const std::size_t start = w.size();
      for (int v : {m.index, m.w2, m.quality, 0, m.resolution_index, m.media_index, m.factor, m.colour_key, 1, 6,
                    m.halftone})
        w.u16(static_cast<std::uint16_t>(v));
      // Pads so that the state lands at offset 68 of an 86-byte record. The eleven words above
      // take 22 bytes, which leaves 46 zeros. The subtraction is unsigned, so fields running past
      // 68 would wrap it to a huge count.
      w.zeros(68 - (w.size() - start));
      w.u16(static_cast<std::uint16_t>(m.state));
      w.zeros(16);
    }
  return w.take();
}

Bytes Model::Ucf() const {
  ByteWriter w;
  w.u16(0x0400);
  // Same 86-byte layout as the modes in Cfg, but with 0xFFFF at offset 6 and 3 at the state's
  // offset 68.
  for (int i = 0; i < user_modes; ++i) {
    const std::size_t start = w.size();
    w.zeros(6);
    w.u16(0xFFFF);
    w.zeros(68 - (w.size() - start));
    w.u16(3);
    w.zeros(16);
  }
  for (int j = 0; j < user_forms; ++j) {
    // Forms are numbered from 768 and take 88 bytes, so the default two are 768 and 769.
    w.u16(static_cast<std::uint16_t>(768 + j));
    w.zeros(50);
    w.u16(0xFFFF);
    w.u16(3);
    w.zeros(32);
  }
  return w.take();
}

void Model::SetDefault(std::size_t offset, int word) {
  // Low byte first. The offset may be at most 138, because the second byte goes to offset + 1 in a
  // 140-byte array and nothing checks the range.
  defaults[offset] = static_cast<std::uint8_t>(word);
  defaults[offset + 1] = static_cast<std::uint8_t>(word >> 8);
}

Model SampleModel() {
  Model m;
  // Sizes are in 1/360 inch: 3060 by 3960 is 8.5 by 11 inches. The source mask 0x5 replaces the
  // struct's default 0x5555.
  m.papers = {{9, 2976, 4209, {42, 42, 42, 198}, 1, 0x5},
              {1, 3060, 3960, {42, 42, 42, 198}, 2, 0x5},
              {256, 2976, 4209, {42, 42, 42, 198}, 1, 0x5}};
  m.sources = {{7, 0x0000, 3300, 9999, 890, 1270, 2880, 1}, {512, 0x4000, 3300, 9999, 890, 1270, 2880, 2}};
  m.media = {{0, 1, 0, 0}};
  m.halftones = {{10, 0}, {20, 1}, {30, 2}, {40, 3}};
  m.resolutions = {{0, 0, 0, 0, 1, 0, 0, 360, 360}, {0, 0, 0, 0, 1, 0, 0, 360, 360}};
  m.inks = {Ink{}};
  // Mode 0 pairs resolution 0 with colour key 1, mode 1 pairs resolution 1 with colour key 0; both
  // keep the default state 2.
  m.groupA = {{0, 0, 1, 0, 0, 0, 1, 0}, {1, 0, 1, 1, 0, 0, 0, 0}};
  // Together the two bytes are the little-endian word 0x8B03: bits 0, 1, 8, 9, 11 and 15, in the
  // order the fields are named.
  m.defaults[0] = 0x03;  // fields: orientation, paper size, copies, source, colour, collate
  m.defaults[1] = 0x8B;
  m.SetDefault(4, 7);    // source 7
  m.SetDefault(22, 1);   // portrait
  m.SetDefault(24, 1);   // copies
  m.SetDefault(132, 1);  // one page per sheet
  m.SetDefault(138, 100);
  return m;
}

Bytes WatFile(const std::vector<Watermark>& entries, std::uint32_t second_count, std::uint32_t limit) {
  ByteWriter w;
  w.zeros(6);
  // The first count is what remains after second_count, so five entries with a second_count of 2
  // give 3 and 2. A second_count above the number of entries would wrap.
  w.u32(static_cast<std::uint32_t>(entries.size()) - second_count);
  w.u32(second_count);
  w.u32(limit);
  for (const auto& e : entries) {
    const std::size_t start = w.size();
    w.i16(static_cast<std::int16_t>(e.index));
    w.zeros(4);
    w.u32(static_cast<std::uint32_t>(e.kind));
    w.fixed_string(e.text, 80);
    w.u16(static_cast<std::uint16_t>(e.position));
    w.u16(static_cast<std::uint16_t>(e.on));
    for (int v : e.rect) w.i32(v);
    w.zeros(266 - (w.size() - start));
    w.u16(static_cast<std::uint16_t>(e.size));
    w.zeros(276 - (w.size() - start));
    w.u32(e.colour);
    w.u16(static_cast<std::uint16_t>(e.density));
    w.fixed_string(e.picture, 268);
    w.zeros(260);
  }
  return w.take();
}

Bytes PropsFile(const DevModeBytes& devmode, std::uint16_t offset, std::uint16_t version4, std::uint16_t version6) {
  ByteWriter w;
  w.u16(0x514E);
  w.u16(offset);
  w.u16(version4);
  w.u16(version6);
  w.zeros(4);
  // The header is 12 bytes, so the default offset needs no padding and 20 adds 8 zeros. The test
  // keeps the unsigned subtraction from wrapping for smaller offsets, where the record follows the
  // header directly.
  if (offset > w.size()) w.zeros(offset - w.size());
  w.bytes(devmode.data(), devmode.size());
  return w.take();
}

Bytes Bitmap(int width, int height) {
  ByteWriter w;
  // BMP rows are padded to a multiple of four bytes: a width of 32 needs 4 bytes, 33 needs 8.
  const int row = ((width + 31) / 32) * 4;
  w.u16(0x4D42);
  w.u32(static_cast<std::uint32_t>(62 + row * height));
  w.u32(0);
  w.u32(62);
  w.u32(40);
  w.i32(width);
  w.i32(height);
  w.u16(1);
  w.u16(1);
  w.zeros(24);
  // Both palette entries are black, so the picture is black whatever its pixel bits say.
  w.zeros(8);
  w.zeros(static_cast<std::size_t>(row) * height);
  return w.take();
}

}  // namespace propfix
