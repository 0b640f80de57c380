#include "controls/ellipsis_static.h"

#include <cstring>
#include <vector>

#include "platform/framework/gdi.h"
#include "platform/ui/gdi.h"

namespace statwin {

namespace {
constexpr const char kEllipsis[] = "...";
}  // namespace

std::string FitWithEllipsis(const std::string& text, int client_width,
                            const std::function<int(const std::string&)>& measure) {
  return FitWithEllipsis(text, client_width, [&measure](const char* candidate, std::size_t length) {
    return measure(std::string(candidate, length));
  });
}

std::string FitWithEllipsis(const std::string& text, int client_width, const PrefixMeasure& measure) {
  if (measure(text.data(), text.size()) < client_width) return text;
  // Where each character begins: every byte in a single-byte code page; in
  // a double-byte one, as the code page steps over lead and trail bytes.
  std::vector<std::size_t> boundaries;
  const bool double_byte = GetACP() == 932;
  if (double_byte) {
    const char* start = text.c_str();
    for (const char* at = start; *at != '\0' && static_cast<std::size_t>(at - start) < text.size();) {
      boundaries.push_back(static_cast<std::size_t>(at - start));
      const char* next = CharNextA(at);
      if (next == at) break;
      at = next;
    }
  }
  const std::size_t count = double_byte ? boundaries.size() : text.size();
  auto boundary = [&](std::size_t index) { return double_byte ? boundaries[index] : index; };
  // A working copy with room for the dots, measured in place.
  std::string work = text + kEllipsis;
  auto fits = [&](std::size_t length) {
    std::memcpy(work.data() + length, kEllipsis, 3);
    return measure(work.data(), length + 3) < client_width;
  };
  // The widest prefix that fits; the widths grow with the prefix, so a
  // binary search finds what removing one character at a time would.
  std::size_t low = 0, high = count, best = 0;
  bool found = false;
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (fits(boundary(middle))) {
      best = middle;
      found = true;
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return text.substr(0, found ? boundary(best) : 0) + kEllipsis;
}

void CEllipsisStatic::SetTextEllipsis(LPCSTR text) {
  std::string source = text != nullptr ? text : "";
  RECT client{};
  GetClientRect(&client);
  CClientDC dc(this);
  HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
  HGDIOBJ previous = font != nullptr ? SelectObject(dc.m_hDC, font) : nullptr;
  auto measure = [&](const char* candidate, std::size_t length) {
    SIZE size{};
    GetTextExtentPoint32A(dc.m_hDC, candidate, static_cast<int>(length), &size);
    return static_cast<int>(size.cx);
  };
  const std::string fitted = FitWithEllipsis(source, client.right - client.left, measure);
  if (previous != nullptr) SelectObject(dc.m_hDC, previous);
  SetWindowText(fitted.c_str());
}

}  // namespace statwin
