/*
 * Keeps records sorted as they arrive one at a time. insert descends from root_ by
 * initialOrderBefore, hangs the record on as a red leaf and passes it to fixAfterInsert, which
 * recolours and rotates until no red node has a red parent. Rotations relink nodes without
 * changing the in-order sequence, and keep the parent links that inOrder climbs instead of using a
 * stack.
 */
#include "match/initial_order_tree.h"

#include "match/image_list.h"

namespace vesko {

// Needs a right child on x. The subtree between x and y in order moves from y's left to x's right,
// so the sequence stays the same.
void InitialOrderTree::rotateLeft(Node* x) {
  Node* y = x->right;
  x->right = y->left;
  if (y->left) y->left->parent = x;
  y->parent = x->parent;
  if (!x->parent) root_ = y;
  else if (x == x->parent->left) x->parent->left = y;
  else x->parent->right = y;
  y->left = x;
  x->parent = y;
}

void InitialOrderTree::rotateRight(Node* x) {
  Node* y = x->left;
  x->left = y->right;
  if (y->right) y->right->parent = x;
  y->parent = x->parent;
  if (!x->parent) root_ = y;
  else if (x == x->parent->right) x->parent->right = y;
  else x->parent->left = y;
  y->right = x;
  x->parent = y;
}

void InitialOrderTree::insert(ImageSignature* record) {
  nodes_.push_back(Node{SignatureHandle(record)});
  Node* z = &nodes_.back();
  Node* parent = nullptr;
  bool goLeft = false;
  for (Node* x = root_; x;) {
    parent = x;
    // A record that ties with x goes right and so comes out after it.
    goLeft = initialOrderBefore(*record, *x->record);
    x = goLeft ? x->left : x->right;
  }
  z->parent = parent;
  if (!parent) root_ = z;
  else if (goLeft) parent->left = z;
  else parent->right = z;
  fixAfterInsert(z);
}

void InitialOrderTree::fixAfterInsert(Node* z) {
  while (z->parent && z->parent->red) {
    Node* p = z->parent;
    Node* g = p->parent;  // exists: a red node is never the root
    if (p == g->left) {
      Node* uncle = g->right;
      if (uncle && uncle->red) {
        p->red = false;
        uncle->red = false;
        g->red = true;
        // g is now red and may clash with its own parent, so the check resumes two levels up.
        z = g;
      } else {
        // An inner grandchild is first turned into an outer one; z and p swap roles, so p must be
        // read again before the recolouring.
        if (z == p->right) {
          z = p;
          rotateLeft(z);
          p = z->parent;
        }
        p->red = false;
        g->red = true;
        rotateRight(g);
      }
    } else {
      Node* uncle = g->left;
      if (uncle && uncle->red) {
        p->red = false;
        uncle->red = false;
        g->red = true;
        z = g;
      } else {
        if (z == p->left) {
          z = p;
          rotateRight(z);
          p = z->parent;
        }
        p->red = false;
        g->red = true;
        rotateLeft(g);
      }
    }
  }
  // Recolouring may have reddened the root; blackening it adds one black node to every path alike.
  root_->red = false;
}

void InitialOrderTree::inOrder(std::vector<ImageSignature*>& out) const {
  out.reserve(out.size() + nodes_.size());
  // Parent-linked walk: leftmost node, then successor after successor.
  Node* n = root_;
  while (n && n->left) n = n->left;
  while (n) {
    out.push_back(n->record.get());
    if (n->right) {
      n = n->right;
      while (n->left) n = n->left;
    } else {
      Node* child = n;
      n = n->parent;
      // Coming up from a right child means that ancestor is already output; past the last record
      // the climb ends at null.
      while (n && child == n->right) {
        child = n;
        n = n->parent;
      }
    }
  }
}

bool InitialOrderTree::satisfiesRedBlackRules() const {
  if (!root_) return nodes_.empty();
  if (root_->red || root_->parent) return false;
  // Depth-first over (node, black nodes above it) with an explicit stack.
  struct Item { const Node* node; int blacks; };
  std::vector<Item> stack{{root_, 0}};
  int pathBlacks = -1;
  size_t count = 0;
  while (!stack.empty()) {
    auto [n, above] = stack.back();
    stack.pop_back();
    ++count;
    const int blacks = above + (n->red ? 0 : 1);
    for (const Node* c : {n->left, n->right}) {
      // A missing child ends a path: the first one sets the black count that the others must
      // equal.
      if (!c) {
        if (pathBlacks < 0) pathBlacks = blacks;
        else if (pathBlacks != blacks) return false;
        continue;
      }
      if (c->parent != n || (n->red && c->red)) return false;
      stack.push_back({c, blacks});
    }
  }
  return count == nodes_.size();
}

bool initialOrderBefore(const ImageSignature& a, const ImageSignature& b) {
  // Key 1: shape, with a tolerance band of 100 (aspect values stay far below
  // 2^30 in magnitude, so the difference is computed without overflow).
  const int64_t d = int64_t{a.orientedAspect} - int64_t{b.orientedAspect};
  // Ties here do not chain: with aspects 0, 60 and 120 and lumaMask4 3, 2 and 1, the second sorts
  // before the first and the third before the second, yet the first sorts before the third.
  if (d <= -100) return true;
  if (d >= 100) return false;
  // Keys 2 to 4 ascending: coarse layout, fine layout, mean colour (Cr, Cb, Y).
  if (a.lumaMask4 != b.lumaMask4) return a.lumaMask4 < b.lumaMask4;
  if (a.lumaMask != b.lumaMask) return a.lumaMask < b.lumaMask;
  // Cr outweighs Cb and Cb outweighs Y: 1/0/0 packs to 65536, above 0/255/255 at 65535.
  const uint32_t colourA = (uint32_t{a.meanCr8} << 16) | (uint32_t{a.meanCb8} << 8) | a.meanY8;
  const uint32_t colourB = (uint32_t{b.meanCr8} << 16) | (uint32_t{b.meanCb8} << 8) | b.meanY8;
  if (colourA != colourB) return colourA < colourB;
  // Keys 5 to 7 descending: area, width, file size.
  const uint32_t areaA = a.jpegWidth * a.jpegHeight;
  const uint32_t areaB = b.jpegWidth * b.jpegHeight;
  if (areaA != areaB) return areaA > areaB;
  if (a.jpegWidth != b.jpegWidth) return a.jpegWidth > b.jpegWidth;
  return a.fileSize > b.fileSize;
}

}  // namespace vesko
