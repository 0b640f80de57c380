// The framework's collections: pointer and object lists that keep insertion
// order and are walked by POSITION, and a lean growable array.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/framework/object.h"

struct __POSITION;
using POSITION = __POSITION*;

// A doubly linked list of pointers; a POSITION stays valid until its element
// is removed. block_size is accepted for compatibility: nodes are allocated
// one by one.
class CPtrList : public CObject {
 public:
  explicit CPtrList(int block_size = 10) {}
  ~CPtrList() override { RemoveAll(); }
  CPtrList(const CPtrList&) = delete;
  CPtrList& operator=(const CPtrList&) = delete;

  int GetCount() const { return count_; }
  BOOL IsEmpty() const { return count_ == 0; }
  POSITION AddHead(void* element);
  POSITION AddTail(void* element);
  void* RemoveHead();
  void* RemoveTail();
  void RemoveAt(POSITION position);
  void RemoveAll();
  POSITION GetHeadPosition() const;
  POSITION GetTailPosition() const;
  void* GetHead() const;
  void* GetTail() const;
  // The element at `position`; `position` moves to the next (NULL at the end).
  void*& GetNext(POSITION& position) const;
  void*& GetPrev(POSITION& position) const;
  void*& GetAt(POSITION position) const;
  void SetAt(POSITION position, void* element);
  POSITION InsertBefore(POSITION position, void* element);
  POSITION InsertAfter(POSITION position, void* element);
  POSITION Find(void* element, POSITION start_after = nullptr) const;
  // The position of the index-th element (from 0), or NULL.
  POSITION FindIndex(int index) const;

 private:
  struct Node;
  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  int count_ = 0;
};

// The same list of CObject pointers; the objects are not owned.
class CObList : public CObject {
 public:
  explicit CObList(int block_size = 10) : list_(block_size) {}
  int GetCount() const { return list_.GetCount(); }
  BOOL IsEmpty() const { return list_.IsEmpty(); }
  POSITION AddHead(CObject* o) { return list_.AddHead(o); }
  POSITION AddTail(CObject* o) { return list_.AddTail(o); }
  CObject* RemoveHead() { return static_cast<CObject*>(list_.RemoveHead()); }
  CObject* RemoveTail() { return static_cast<CObject*>(list_.RemoveTail()); }
  void RemoveAt(POSITION p) { list_.RemoveAt(p); }
  void RemoveAll() { list_.RemoveAll(); }
  POSITION GetHeadPosition() const { return list_.GetHeadPosition(); }
  POSITION GetTailPosition() const { return list_.GetTailPosition(); }
  CObject* GetHead() const { return static_cast<CObject*>(list_.GetHead()); }
  CObject* GetTail() const { return static_cast<CObject*>(list_.GetTail()); }
  CObject* GetNext(POSITION& p) const { return static_cast<CObject*>(list_.GetNext(p)); }
  CObject* GetPrev(POSITION& p) const { return static_cast<CObject*>(list_.GetPrev(p)); }
  CObject* GetAt(POSITION p) const { return static_cast<CObject*>(list_.GetAt(p)); }
  void SetAt(POSITION p, CObject* o) { list_.SetAt(p, o); }
  POSITION InsertBefore(POSITION p, CObject* o) { return list_.InsertBefore(p, o); }
  POSITION InsertAfter(POSITION p, CObject* o) { return list_.InsertAfter(p, o); }
  POSITION Find(CObject* o, POSITION after = nullptr) const { return list_.Find(o, after); }
  POSITION FindIndex(int index) const { return list_.FindIndex(index); }

 private:
  CPtrList list_;
};

// A growable array of values.
template <class T>
class CArray : public CObject {
 public:
  int GetSize() const { return static_cast<int>(items_.size()); }
  int GetUpperBound() const { return GetSize() - 1; }
  void SetSize(int size) { items_.resize(size > 0 ? static_cast<size_t>(size) : 0); }
  int Add(const T& item) {
    items_.push_back(item);
    return GetSize() - 1;
  }
  T GetAt(int index) const { return items_.at(static_cast<size_t>(index)); }
  void SetAt(int index, const T& item) { items_.at(static_cast<size_t>(index)) = item; }
  void SetAtGrow(int index, const T& item) {
    if (index >= GetSize()) SetSize(index + 1);
    SetAt(index, item);
  }
  T& ElementAt(int index) { return items_.at(static_cast<size_t>(index)); }
  T& operator[](int index) { return ElementAt(index); }
  const T& operator[](int index) const { return items_.at(static_cast<size_t>(index)); }
  void InsertAt(int index, const T& item) { items_.insert(items_.begin() + index, item); }
  void RemoveAt(int index, int count = 1) { items_.erase(items_.begin() + index, items_.begin() + index + count); }
  void RemoveAll() { items_.clear(); }
  T* GetData() { return items_.data(); }

 private:
  std::vector<T> items_;
};

using CDWordArray = CArray<DWORD>;
using CPtrArray = CArray<void*>;
using CUIntArray = CArray<UINT>;
