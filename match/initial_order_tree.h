#pragma once
#include <cstddef>
#include <vector>

#include "signature/image_signature.h"

namespace vesko {

// Red-black tree of records ordered by initialOrderBefore, with the textbook
// insertion: descend left when initialOrderBefore(new, node) holds, right
// otherwise, attach as a leaf, then the bottom-up fix-up (recolour while the
// parent is red, then one single or double rotation). The comparator is not
// transitive, so the in-order sequence depends on this exact shape. Holds one
// reference to each record.
class InitialOrderTree {
 public:
  InitialOrderTree() = default;
  InitialOrderTree(const InitialOrderTree&) = delete;
  InitialOrderTree& operator=(const InitialOrderTree&) = delete;
  ~InitialOrderTree();

  void insert(ImageSignature* record);
  size_t size() const { return size_; }
  // Appends the records in in-order sequence.
  void inOrder(std::vector<ImageSignature*>& out) const;

  // True when the shape obeys the red-black rules (black root, no red node
  // with a red child, the same number of black nodes on every root-to-leaf
  // path) and the parent links are consistent.
  bool satisfiesRedBlackRules() const;

 private:
  struct Node;
  void rotateLeft(Node* x);
  void rotateRight(Node* x);
  void fixAfterInsert(Node* z);

  Node* root_ = nullptr;
  size_t size_ = 0;
};

// The initial-order rule: true when a sorts before b. Keys in order:
// orientedAspect (tie band of 100, ascending), lumaMask4, lumaMask, mean
// colour Cr/Cb/Y (ascending), area, jpegWidth, fileSize (descending).
bool initialOrderBefore(const ImageSignature& a, const ImageSignature& b);

}  // namespace vesko
