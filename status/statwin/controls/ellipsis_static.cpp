#include "controls/ellipsis_static.h"

#include <vector>

#include "platform/framework/gdi.h"
#include "platform/ui/gdi.h"

namespace statwin {

namespace {
constexpr const char kEllipsis[] = "...";
}  // namespace

std::string FitWithEllipsis(const std::string& text, int client_width,
                            const std::function<int(const std::string&)>& measure) {
  if (measure(text) < client_width) return text;
  // Where each character of the text begins, as the code page steps over
  // double-byte characters.
  std::vector<std::size_t> boundaries;
  const char* start = text.c_str();
  for (const char* at = start; *at != '\0' && static_cast<std::size_t>(at - start) < text.size();) {
    boundaries.push_back(static_cast<std::size_t>(at - start));
    const char* next = CharNextA(at);
    if (next == at) break;
    at = next;
  }
  // The widest prefix that fits; the widths grow with the prefix, so a
  // binary search finds what removing one character at a time would.
  std::size_t low = 0, high = boundaries.size();  // candidates: boundaries[0 .. size - 1]
  std::size_t best = 0;
  bool found = false;
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (measure(text.substr(0, boundaries[middle]) + kEllipsis) < client_width) {
      best = middle;
      found = true;
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return text.substr(0, found ? boundaries[best] : 0) + kEllipsis;
}

void CEllipsisStatic::SetTextEllipsis(LPCSTR text) {
  std::string source = text != nullptr ? text : "";
  RECT client{};
  GetClientRect(&client);
  CClientDC dc(this);
  HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
  HGDIOBJ previous = font != nullptr ? SelectObject(dc.m_hDC, font) : nullptr;
  auto measure = [&](const std::string& candidate) {
    SIZE size{};
    GetTextExtentPoint32A(dc.m_hDC, candidate.c_str(), static_cast<int>(candidate.size()), &size);
    return static_cast<int>(size.cx);
  };
  const std::string fitted = FitWithEllipsis(source, client.right - client.left, measure);
  if (previous != nullptr) SelectObject(dc.m_hDC, previous);
  SetWindowText(fitted.c_str());
}

}  // namespace statwin
