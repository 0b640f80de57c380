// The framework's string: a counted, NUL-terminated byte string in the
// module's code page that converts to LPCSTR, formats like printf and loads
// texts from the current resource module.
#pragma once

#include <string>

#include "platform/win_types.h"

class CString {
 public:
  CString() = default;
  CString(LPCSTR text) : text_(text ? text : "") {}  // NOLINT: implicit, as callers rely on
  CString(const std::string& text) : text_(text) {}   // NOLINT
  CString(char c, int repeat = 1) : text_(repeat > 0 ? static_cast<size_t>(repeat) : 0, c) {}
  CString(LPCSTR text, int length) : text_(text ? std::string(text, length > 0 ? length : 0) : std::string()) {}

  operator LPCSTR() const { return text_.c_str(); }  // NOLINT
  const std::string& str() const { return text_; }
  int GetLength() const { return static_cast<int>(text_.size()); }
  BOOL IsEmpty() const { return text_.empty(); }
  void Empty() { text_.clear(); }
  char GetAt(int index) const { return text_.at(static_cast<size_t>(index)); }
  char operator[](int index) const { return GetAt(index); }
  void SetAt(int index, char c) { text_.at(static_cast<size_t>(index)) = c; }

  CString& operator=(LPCSTR text) {
    text_ = text ? text : "";
    return *this;
  }
  CString& operator+=(const CString& other) {
    text_ += other.text_;
    return *this;
  }
  CString& operator+=(LPCSTR text) {
    if (text) text_ += text;
    return *this;
  }
  CString& operator+=(char c) {
    text_ += c;
    return *this;
  }
  friend CString operator+(const CString& a, const CString& b) { return CString(a.text_ + b.text_); }
  friend CString operator+(const CString& a, LPCSTR b) { return CString(a.text_ + (b ? b : "")); }
  friend CString operator+(LPCSTR a, const CString& b) { return CString((a ? a : "") + b.text_); }
  friend bool operator==(const CString& a, const CString& b) { return a.text_ == b.text_; }
  friend bool operator==(const CString& a, LPCSTR b) { return a.text_ == (b ? b : ""); }
  friend bool operator<(const CString& a, const CString& b) { return a.text_ < b.text_; }

  int Compare(LPCSTR other) const;
  int CompareNoCase(LPCSTR other) const;
  int Find(char c, int start = 0) const;
  int Find(LPCSTR sub, int start = 0) const;
  int ReverseFind(char c) const;
  CString Left(int count) const;
  CString Right(int count) const;
  CString Mid(int first, int count = -1) const;
  void MakeUpper();
  void MakeLower();
  void TrimLeft();
  void TrimRight();
  int Replace(LPCSTR old_text, LPCSTR new_text);

  // printf formatting; arguments that are strings are passed as LPCSTR.
  void Format(LPCSTR format, ...) __attribute__((format(printf, 2, 3)));
  // The string from the current resource module (AfxGetResourceHandle);
  // FALSE, and an empty string, when it is missing.
  BOOL LoadString(UINT id);

  // A writable buffer of at least min_length characters; ReleaseBuffer
  // takes the length up to the first NUL (or new_length when >= 0).
  LPSTR GetBuffer(int min_length);
  void ReleaseBuffer(int new_length = -1);
  LPSTR GetBufferSetLength(int length);

 private:
  std::string text_;
};
