#include "controls/ellipsis_static.h"

#include <algorithm>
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
  const int whole = measure(text.data(), text.size());
  if (whole < client_width) return text;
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
  auto fits = [&](std::size_t characters) {
    const std::size_t length = boundary(characters);
    std::memcpy(work.data() + length, kEllipsis, 3);
    const bool narrower = measure(work.data(), length + 3) < client_width;
    std::memcpy(work.data() + length, text.data() + length, std::min<std::size_t>(3, text.size() - length));
    return narrower;
  };
  // The widest prefix (of fewer characters than the whole) that fits with
  // the dots. The widths grow with the prefix, so any search finds what
  // removing one character at a time would; this one starts where the
  // average character width puts the cut and widens its steps from there, so
  // that text of even widths takes a few measurements.
  if (count == 0) return text;  // no character to take away
  std::size_t guess = whole > 0 ? static_cast<std::size_t>(static_cast<double>(client_width > 0 ? client_width : 0) *
                                                           static_cast<double>(count) / whole)
                                : count;
  guess = std::min(guess > 3 ? guess - 3 : 0, count - 1);  // room for the three dots
  std::size_t fitting = 0, failing = count;  // fits(fitting); failing is no answer
  if (fits(guess)) {
    fitting = guess;
    for (std::size_t step = 1; fitting + step < failing; step *= 2) {
      if (!fits(fitting + step)) {
        failing = fitting + step;
        break;
      }
      fitting += step;
    }
  } else {
    failing = guess;
    bool found = false;
    for (std::size_t step = 1; step < failing; step *= 2) {
      if (fits(failing - step)) {
        fitting = failing - step;
        found = true;
        break;
      }
      failing -= step;
    }
    if (!found && !fits(0)) return kEllipsis;  // not even the dots alone fit
  }
  while (failing - fitting > 1) {
    const std::size_t middle = fitting + (failing - fitting) / 2;
    if (fits(middle)) fitting = middle;
    else failing = middle;
  }
  return text.substr(0, boundary(fitting)) + kEllipsis;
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
