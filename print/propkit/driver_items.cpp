// Driver-data items: the printer driver's settings dialogs read and change
// single settings of a device mode in the driver's context block.
#include <algorithm>
#include <cstring>

#include "model_loader.h"
#include "model_lookups.h"
#include "platform/byte_order.h"
#include "propkit.h"

namespace propkit {
namespace {

constexpr int kNotHandled = -1;
constexpr int kBadValue = -2;
constexpr int kNoModel = -7;

struct Context {
  std::uint8_t* devmode_bytes;
  std::string driver;
};

Context Resolve(void* context) {
  auto* block = static_cast<std::uint8_t*>(context);
  const std::int16_t distance = static_cast<std::int16_t>(platform::load_le16(block + 122));
  std::size_t n = 0;
  while (n < 31 && block[128 + n] != 0) ++n;
  return {block + distance, std::string(reinterpret_cast<const char*>(block + 128), n)};
}

int Level(int item) {
  switch (item) {
    case 20: return 1;
    case 10: case 30: case 40: case 50: case 60: case 70: case 203: case 204: case 210: return 2;
    case 80: case 200: case 201: case 205: case 206: return 3;
    default: return -1;
  }
}

// Source rule classes: 0 free, 1 forced on, 2 forced off, -1 not available.
int RuleClass(int nibble) { return nibble <= 2 ? 0 : nibble == 3 ? 1 : nibble == 4 ? 2 : -1; }

}  // namespace
}  // namespace propkit

using namespace propkit;

extern "C" {

BOOL QNDD_GetOrgDevMode(LPVOID context, LPVOID out) {
  if (!context || !out) return 0;
  Context c = Resolve(context);
  DevMode current({c.devmode_bytes, kDevModeSize});
  auto d = DefaultDevMode(CurrentServices(), current.deviceName(), c.driver);
  if (!d) return 0;
  std::memcpy(out, d->data(), kDevModeSize);
  return 1;
}

int QNDD_GetDrivInfo(LPVOID context, LPVOID info) {
  if (info && context) {
    Context c = Resolve(context);
    auto* out = static_cast<std::uint8_t*>(info);
    platform::store_le16(out, 48);
    const std::size_t n = std::min<std::size_t>(c.driver.size(), 31);
    std::memcpy(out + 2, c.driver.data(), n);
    out[2 + n] = 0;
  }
  return 34;
}

int QNDD_GetCmdLevel(LPVOID, int item) { return Level(item); }

int QNDD_GetRange(LPVOID context, int item, LPVOID record) {
  if (Level(item) < 0 || !context || !record) return kNotHandled;
  Context c = Resolve(context);
  DevMode d({c.devmode_bytes, kDevModeSize});
  auto* r = static_cast<std::uint8_t*>(record);
  Services& services = CurrentServices();
  auto model = LoadModelData(services, nullptr, d, false);
  if (!model) return kNoModel;
  const SourceRecord* source = SelectedSource(d, *model);
  switch (item) {
    case 10: platform::store_le16(r, 9999); return 0;
    case 50: platform::store_le16(r, 2); return 0;
    case 80:
    case 210: {
      const int cls = source ? RuleClass(item == 80 ? (source->flags >> 8) & 0xF : (source->flags >> 4) & 0xF) : 0;
      if (cls < 0) return kBadValue;
      platform::store_le16(r, cls == 2 ? 0 : 1);
      return 0;
    }
    case 205:
      if (platform::load_le32(r) != 1 || platform::load_le32(r + 4) != 12) return kBadValue;
      platform::store_le32(r + 8, source && (source->flags & 0x4000) ? 3 : 0);
      return 0;
    case 204:
      if (platform::load_le32(r) != 1 || platform::load_le32(r + 4) != 12) return kBadValue;
      {
        const int cls = source ? RuleClass((source->flags >> 8) & 0xF) : 0;
        std::uint32_t v = cls == 2 || cls < 0 ? 0 : 1;
        if (!(source && (source->flags & 0x20000))) v |= 2;
        platform::store_le32(r + 8, v);
      }
      return 0;
    default:
      return kNotHandled;
  }
}

int QNDD_GetData(LPVOID context, int item, LPVOID record) {
  if (Level(item) < 0 || !context || !record) return kNotHandled;
  Context c = Resolve(context);
  DevMode d({c.devmode_bytes, kDevModeSize});
  auto* r = static_cast<std::uint8_t*>(record);
  switch (item) {
    case 10: platform::store_le16(r, d.u16(dm::Copies)); return 0;
    case 20: platform::store_le16(r, d.u16(dm::Orientation)); return 0;
    case 40: platform::store_le16(r, d.u16(dm::DefaultSource)); return 0;
    case 50: platform::store_le16(r, d.u16(dm::Color)); return 0;
    case 80: platform::store_le16(r, d.bit16(dm::Centring, 0)); return 0;
    case 201: platform::store_le16(r, d.u16(dm::AdjustVariant)); return 0;
    case 210: platform::store_le16(r, d.i16(dm::SourceSwitch) == 1); return 0;
    case 204:
      if (platform::load_le32(r) != 1 || platform::load_le32(r + 4) != 12) return kBadValue;
      platform::store_le32(r + 8, d.u16(dm::Centring) & 3);
      return 0;
    default:
      return kNotHandled;
  }
}

int QNDD_SetData(LPVOID context, int item, LONG_PTR value) {
  if (Level(item) < 0 || !context) return kNotHandled;
  Context c = Resolve(context);
  DevMode d({c.devmode_bytes, kDevModeSize});
  Services& services = CurrentServices();
  auto loaded = LoadModelData(services, nullptr, d, false);
  if (!loaded) return kNoModel;
  const ModelData& model = *loaded;
  const SourceRecord* source = SelectedSource(d, model);
  const int v = static_cast<std::int16_t>(value);
  int result = kNotHandled;
  switch (item) {
    case 10:
      if (v < 1 || v > 9999) {
        result = kBadValue;
        break;
      }
      d.set16(dm::Copies, v);
      result = 0;
      break;
    case 20:
      if (v != 1 && v != 2) {
        result = kBadValue;
        break;
      }
      RecomputePage(d, model, 1);
      d.set16(dm::Orientation, v);
      result = 0;
      break;
    case 80: {
      const int stored = d.i16(dm::Centring);
      if (stored != 1 && stored != 2) {
        result = kBadValue;
        break;
      }
      const int cls = source ? RuleClass((source->flags >> 8) & 0xF) : 0;
      if (cls < 0) result = kNotHandled;
      else if (cls == 1 && v != 1) result = kBadValue;
      else if (cls == 2 && v != 0) result = kBadValue;
      else {
        d.setBit16(dm::Centring, 0, v != 0);
        result = 0;
      }
      RecomputePage(d, model, 1);
      break;
    }
    case 210: {
      const int cls = source ? RuleClass((source->flags >> 4) & 0xF) : 0;
      if (cls < 0) {
        result = kNotHandled;
      } else if (cls == 0) {
        d.set16(dm::SourceSwitch, v != 0);
        result = 0;
      } else {
        // A forced switch keeps its forced value; any other value is refused.
        const int forced = cls == 1 ? 1 : 0;
        d.set16(dm::SourceSwitch, forced);
        result = v == forced ? 0 : kBadValue;
      }
      break;
    }
    case 205: {
      const auto* r = reinterpret_cast<const std::uint8_t*>(value);
      if (!r || platform::load_le32(r) != 1 || platform::load_le32(r + 4) != 12) {
        result = kBadValue;
        break;
      }
      if (source && (source->flags & 0x4000)) {
        const std::uint32_t bits = platform::load_le32(r + 8);
        std::uint16_t b = d.u16(dm::SourceBits) & ~0x1C00;
        if (bits & 1) b |= 0x800;
        else if (bits & 2) b |= 0x1400;
        d.set16(dm::SourceBits, b);
      }
      RecomputePage(d, model, 1);
      result = 0;
      break;
    }
    default:
      result = kNotHandled;
      break;
  }
  d.set16(dm::Changed, 1);
  d.set32(dm::ModelReference, 0);
  std::memcpy(c.devmode_bytes, d.data(), kDevModeSize);
  return result;
}

}  // extern "C"
