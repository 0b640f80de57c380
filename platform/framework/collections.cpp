/*
 * Keeps a doubly linked list of untyped pointers and hands each node's address out as an opaque
 * POSITION. Insertions and removals update head_, tail_ and count_ together, so an empty list has
 * both ends null and a count of zero. The elements belong to the caller: only nodes are freed.
 */
#include "platform/framework/collections.h"

struct CPtrList::Node {
  Node* next;
  Node* prev;
  void* data;
};

namespace {
template <class N>
N* AsNode(POSITION position) {
  return reinterpret_cast<N*>(position);
}
template <class N>
POSITION AsPosition(N* node) {
  return reinterpret_cast<POSITION>(node);
}
}  // namespace

POSITION CPtrList::AddHead(void* element) {
  Node* node = new Node{head_, nullptr, element};
  if (head_) head_->prev = node; else tail_ = node;
  head_ = node;
  ++count_;
  return AsPosition(node);
}

POSITION CPtrList::AddTail(void* element) {
  Node* node = new Node{nullptr, tail_, element};
  if (tail_) tail_->next = node; else head_ = node;
  tail_ = node;
  ++count_;
  return AsPosition(node);
}

void* CPtrList::RemoveHead() {
  if (!head_) return nullptr;
  void* data = head_->data;
  RemoveAt(AsPosition(head_));
  return data;
}

void* CPtrList::RemoveTail() {
  if (!tail_) return nullptr;
  void* data = tail_->data;
  RemoveAt(AsPosition(tail_));
  return data;
}

void CPtrList::RemoveAt(POSITION position) {
  Node* node = AsNode<Node>(position);
  if (!node) return;
  // An end node has no neighbour on that side, so head_ or tail_ moves instead; removing the only
  // node leaves both null.
  if (node->prev) node->prev->next = node->next; else head_ = node->next;
  if (node->next) node->next->prev = node->prev; else tail_ = node->prev;
  delete node;
  --count_;
}

void CPtrList::RemoveAll() {
  for (Node* node = head_; node;) {
    // The link must be read before the node is deleted.
    Node* next = node->next;
    delete node;
    node = next;
  }
  head_ = tail_ = nullptr;
  count_ = 0;
}

POSITION CPtrList::GetHeadPosition() const { return AsPosition(head_); }
POSITION CPtrList::GetTailPosition() const { return AsPosition(tail_); }
void* CPtrList::GetHead() const { return head_ ? head_->data : nullptr; }
void* CPtrList::GetTail() const { return tail_ ? tail_->data : nullptr; }

// The position must not be null. It moves on before the element is returned, so a caller may
// remove the node just visited and still continue the walk.
void*& CPtrList::GetNext(POSITION& position) const {
  Node* node = AsNode<Node>(position);
  position = AsPosition(node->next);
  return node->data;
}

void*& CPtrList::GetPrev(POSITION& position) const {
  Node* node = AsNode<Node>(position);
  position = AsPosition(node->prev);
  return node->data;
}

void*& CPtrList::GetAt(POSITION position) const { return AsNode<Node>(position)->data; }
void CPtrList::SetAt(POSITION position, void* element) { AsNode<Node>(position)->data = element; }

POSITION CPtrList::InsertBefore(POSITION position, void* element) {
  Node* at = AsNode<Node>(position);
  if (!at) return AddHead(element);
  Node* node = new Node{at, at->prev, element};
  // at->prev must still name the old neighbour here, so it is overwritten only afterwards.
  if (at->prev) at->prev->next = node; else head_ = node;
  at->prev = node;
  ++count_;
  return AsPosition(node);
}

POSITION CPtrList::InsertAfter(POSITION position, void* element) {
  Node* at = AsNode<Node>(position);
  if (!at) return AddTail(element);
  Node* node = new Node{at->next, at, element};
  if (at->next) at->next->prev = node; else tail_ = node;
  at->next = node;
  ++count_;
  return AsPosition(node);
}

// Compares addresses, not contents. The search begins behind start_after, so passing the last hit
// finds the next duplicate.
POSITION CPtrList::Find(void* element, POSITION start_after) const {
  Node* node = start_after ? AsNode<Node>(start_after)->next : head_;
  for (; node; node = node->next) {
    if (node->data == element) return AsPosition(node);
  }
  return nullptr;
}

POSITION CPtrList::FindIndex(int index) const {
  if (index < 0 || index >= count_) return nullptr;
  // Walks from the head: index 2 takes two steps, to the third node.
  Node* node = head_;
  while (index-- > 0) node = node->next;
  return AsPosition(node);
}
