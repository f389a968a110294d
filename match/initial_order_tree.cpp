// STUB: to be replaced by the red-black tree.
#include "match/initial_order_tree.h"

namespace vesko {

struct InitialOrderTree::Node {
  SignatureHandle record;
  Node* next = nullptr;
};
InitialOrderTree::~InitialOrderTree() {
  while (root_) { Node* n = root_; root_ = n->next; delete n; }
}
void InitialOrderTree::insert(ImageSignature* record) {
  Node** p = &root_;
  while (*p) p = &(*p)->next;
  *p = new Node{SignatureHandle(record)};
  ++size_;
}
void InitialOrderTree::inOrder(std::vector<ImageSignature*>& out) const {
  for (Node* n = root_; n; n = n->next) out.push_back(n->record.get());
}

}  // namespace vesko
