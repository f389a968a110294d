#pragma once
#include <cstddef>
#include <deque>
#include <vector>

#include "signature/image_signature.h"

namespace vesko {

// Red-black tree of records ordered by initialOrderBefore, with the textbook
// insertion: descend left when initialOrderBefore(new, node) holds, right
// otherwise, attach as a leaf, then the bottom-up fix-up (recolour while the
// parent is red, then one single or double rotation). The comparator is not
// transitive, so the in-order sequence depends on this exact shape. Holds one
// reference to each record, in its node; the nodes are the tree's own.
class InitialOrderTree {
 public:
  InitialOrderTree() = default;
  InitialOrderTree(const InitialOrderTree&) = delete;
  InitialOrderTree& operator=(const InitialOrderTree&) = delete;

  void insert(ImageSignature* record);
  size_t size() const { return nodes_.size(); }
  // Appends the records in in-order sequence.
  void inOrder(std::vector<ImageSignature*>& out) const;

  // True when the shape obeys the red-black rules (black root, no red node
  // with a red child, the same number of black nodes on every root-to-leaf
  // path) and the parent links are consistent.
  bool satisfiesRedBlackRules() const;

 private:
  struct Node {
    SignatureHandle record;
    Node* left = nullptr;
    Node* right = nullptr;
    Node* parent = nullptr;
    bool red = true;
  };
  void rotateLeft(Node* x);
  void rotateRight(Node* x);
  void fixAfterInsert(Node* z);

  // Every node, in insertion order; a deque keeps their addresses.
  std::deque<Node> nodes_;
  Node* root_ = nullptr;
};

// The initial-order rule: true when a sorts before b. Keys in order:
// orientedAspect (tie band of 100, ascending), lumaMask4, lumaMask, mean
// colour Cr/Cb/Y (ascending), area, jpegWidth, fileSize (descending).
bool initialOrderBefore(const ImageSignature& a, const ImageSignature& b);

}  // namespace vesko
