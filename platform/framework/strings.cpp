/*
 * Implements the string class over a std::string, with int positions and lengths counted in bytes.
 * Searches return -1 when nothing is found, and the slicing methods clamp their arguments instead
 * of failing. Code that writes through GetBuffer must call ReleaseBuffer afterwards to set the
 * real length again.
 */
#include "platform/framework/strings.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/framework/module_state.h"
#include "platform/resources.h"

// NULL compares as an empty string, here and in CompareNoCase.
int CString::Compare(LPCSTR other) const { return std::strcmp(text_.c_str(), other ? other : ""); }

int CString::CompareNoCase(LPCSTR other) const { return strcasecmp(text_.c_str(), other ? other : ""); }

int CString::Find(char c, int start) const {
  // A start equal to the length is allowed and finds no character.
  if (start < 0 || start > GetLength()) return -1;
  size_t at = text_.find(c, static_cast<size_t>(start));
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::Find(LPCSTR sub, int start) const {
  if (sub == nullptr || start < 0 || start > GetLength()) return -1;
  size_t at = text_.find(sub, static_cast<size_t>(start));
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::ReverseFind(char c) const {
  size_t at = text_.rfind(c);
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

CString CString::Left(int count) const { return CString(text_.substr(0, static_cast<size_t>(std::clamp(count, 0, GetLength())))); }

CString CString::Right(int count) const {
  int n = std::clamp(count, 0, GetLength());
  return CString(text_.substr(text_.size() - static_cast<size_t>(n)));
}

CString CString::Mid(int first, int count) const {
  first = std::clamp(first, 0, GetLength());
  int rest = GetLength() - first;
  // A negative count means the whole rest, unlike in Left and Right, where it gives an empty
  // string. Mid(4, 10) of "abcdef" has a rest of 2 and returns "ef".
  if (count < 0 || count > rest) count = rest;
  return CString(text_.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

void CString::MakeUpper() {
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& c : text_) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}
void CString::MakeLower() {
  for (char& c : text_) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}
void CString::TrimLeft() {
  size_t n = 0;
  while (n < text_.size() && std::isspace(static_cast<unsigned char>(text_[n]))) ++n;
  text_.erase(0, n);
}
void CString::TrimRight() {
  while (!text_.empty() && std::isspace(static_cast<unsigned char>(text_.back()))) text_.pop_back();
}

int CString::Replace(LPCSTR old_text, LPCSTR new_text) {
  // An empty search text would match at every position, so it is refused.
  if (old_text == nullptr || *old_text == '\0') return 0;
  std::string replacement = new_text ? new_text : "";
  size_t old_length = std::strlen(old_text);
  int count = 0;
  // The search resumes after the inserted text, so replacing "a" with "aa" in "aa" ends at "aaaa"
  // with a count of 2.
  for (size_t at = text_.find(old_text); at != std::string::npos; at = text_.find(old_text, at + replacement.size())) {
    text_.replace(at, old_length, replacement);
    ++count;
  }
  return count;
}

void CString::Format(LPCSTR format, ...) {
  va_list args;
  va_start(args, format);
  // The measuring call uses up args, so the writing call needs its own copy.
  va_list again;
  va_copy(again, args);
  int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (length < 0) {
    va_end(again);
    text_.clear();
    return;
  }
  // One byte more for the terminating NUL. Writing to a separate buffer leaves the old text intact
  // until the end, so it may itself be an argument.
  std::vector<char> buffer(static_cast<size_t>(length) + 1);
  std::vsnprintf(buffer.data(), buffer.size(), format, again);
  va_end(again);
  text_.assign(buffer.data(), static_cast<size_t>(length));
}

BOOL CString::LoadString(UINT id) {
  // A string-table entry holds at most 65535 characters; grow until it fits.
  for (int size = 256; size <= 65536; size *= 4) {
    std::vector<char> buffer(static_cast<size_t>(size));
    int length = LoadStringA(AfxGetResourceHandle(), id, buffer.data(), size);
    // A length of size - 1 may mean the text was cut, so the next size is tried: 256, 1024, 4096,
    // 16384, 65536. A failed load empties the string and returns FALSE.
    if (length < size - 1 || size == 65536) {
      text_.assign(buffer.data(), static_cast<size_t>(std::max(length, 0)));
      return length > 0;
    }
  }
  return FALSE;
}

LPSTR CString::GetBuffer(int min_length) {
  // Growing pads with NULs that count towards the length until ReleaseBuffer. A smaller min_length
  // never shortens the text.
  if (min_length > GetLength()) text_.resize(static_cast<size_t>(min_length));
  return text_.data();
}

void CString::ReleaseBuffer(int new_length) {
  if (new_length < 0) {
    // A negative length cuts the text at its first NUL.
    text_.resize(std::strlen(text_.c_str()));
  } else {
    text_.resize(static_cast<size_t>(new_length));
  }
}

LPSTR CString::GetBufferSetLength(int length) {
  text_.resize(static_cast<size_t>(std::max(length, 0)));
  return text_.data();
}
