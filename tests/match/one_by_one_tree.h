#pragma once
// The initial order as the records' own insertion one by one into a
// red-black tree gives it (descend left when initialOrderBefore(new, node),
// right otherwise; then the usual fix-up): the reference that the order the
// list works out is checked against in tests and timed against in bench.
#include <deque>
#include <vector>

#include "match/initial_order_tree.h"
#include "signature/image_signature.h"

namespace vesko::test {

class OneByOneTree {
 public:
  void insert(ImageSignature* record) {
    nodes_.push_back(Node{record});
    Node* z = &nodes_.back();
    Node* parent = nullptr;
    bool goLeft = false;
    for (Node* x = root_; x;) {
      parent = x;
      goLeft = initialOrderBefore(*record, *x->record);
      x = goLeft ? x->left : x->right;
    }
    z->parent = parent;
    if (!parent) root_ = z;
    else if (goLeft) parent->left = z;
    else parent->right = z;
    while (z->parent && z->parent->red) {
      Node* p = z->parent;
      Node* g = p->parent;
      const bool left = p == g->left;
      Node* uncle = left ? g->right : g->left;
      if (uncle && uncle->red) {
        p->red = uncle->red = false;
        g->red = true;
        z = g;
        continue;
      }
      if (z == (left ? p->right : p->left)) {
        z = p;
        left ? rotate(z, true) : rotate(z, false);
        p = z->parent;
      }
      p->red = false;
      g->red = true;
      rotate(g, !left);
    }
    root_->red = false;
  }
  std::vector<ImageSignature*> inOrder() const {
    std::vector<ImageSignature*> out;
    inOrder(out);
    return out;
  }
  void inOrder(std::vector<ImageSignature*>& out) const {
    std::vector<const Node*> stack;
    for (const Node* n = root_; n || !stack.empty();) {
      for (; n; n = n->left) stack.push_back(n);
      n = stack.back();
      stack.pop_back();
      out.push_back(n->record);
      n = n->right;
    }
  }

 private:
  struct Node {
    ImageSignature* record;
    Node* left = nullptr;
    Node* right = nullptr;
    Node* parent = nullptr;
    bool red = true;
  };
  void rotate(Node* x, bool toLeft) {
    Node* y = toLeft ? x->right : x->left;
    Node*& inner = toLeft ? y->left : y->right;
    (toLeft ? x->right : x->left) = inner;
    if (inner) inner->parent = x;
    y->parent = x->parent;
    if (!x->parent) root_ = y;
    else if (x == x->parent->left) x->parent->left = y;
    else x->parent->right = y;
    inner = x;
    x->parent = y;
  }
  std::deque<Node> nodes_;
  Node* root_ = nullptr;
};

}  // namespace vesko::test
