/*
 * Walks the tagged items of an "hbm" reply and joins the model and manufacturer into a device-ID
 * text.
 */
#include "bytes/hbm_reply_reader.h"

#include <cstring>

namespace ipxlink {
namespace {

// Item data read as a C text: up to its first zero byte.
std::string CText(const std::string& data) { return data.substr(0, data.find('\0')); }

}  // namespace

int HbmReplyReader::FindItem(const std::uint8_t* reply, int length, std::uint8_t tag, std::string* text) {
  if (!reply || length < 3 || std::memcmp(reply, "hbm", 3) != 0) return -1;
  int position = 3;
  while (position + 2 <= length) {
    const std::uint8_t item_tag = reply[position];
    const int item_length = reply[position + 1];
    const int data = position + 2;
    // The loop condition keeps length - data at 0 or more, so this check bounds the copy below.
    if (item_length > length - data) return 0;
    if (item_tag == tag) {
      if (text) text->assign(reinterpret_cast<const char*>(reply + data), static_cast<std::size_t>(item_length));
      // An empty item gives 0, just like a missing one; BuildDeviceId rejects both with its <= 0
      // tests.
      return item_length;
    }
    position = data + item_length;
  }
  return 0;
}

int HbmReplyReader::BuildDeviceId() {
  std::string model, manufacturer;
  if (FindItem(reply_, length_, kHbmModelTag, &model) <= 0) return -1;
  if (FindItem(reply_, length_, kHbmManufacturerTag, &manufacturer) <= 0) return -1;
  result_ = "MDL:" + CText(model) + ";";
  if (CText(manufacturer).find("X QUARN") != std::string::npos) result_ += "MFG:QUARN;";
  return 0;
}

}  // namespace ipxlink
