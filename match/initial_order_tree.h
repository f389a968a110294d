#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "signature/image_signature.h"

namespace vesko {

// The records of a run in initial order: the in-order sequence of a
// red-black tree ordered by initialOrderBefore, with the textbook insertion
// in add order: descend left when initialOrderBefore(new, node) holds, right
// otherwise, attach as a leaf, then the bottom-up fix-up (recolour while the
// parent is red, then one single or double rotation). The comparator is not
// transitive, so the in-order sequence depends on this exact shape.
//
// Adding a record only keeps it: the order is worked out when it is asked
// for, from compact copies of the keys. Where no two records whose shapes
// lie within the tie band of each other are linked by a chain of such ties
// reaching beyond it, the comparator is a strict weak order and the tree's
// sequence is the records sorted stably, which is how it is then found;
// otherwise the tree is built. Holds one reference to each record.
class InitialOrderTree {
 public:
  InitialOrderTree() = default;
  InitialOrderTree(const InitialOrderTree&) = delete;
  InitialOrderTree& operator=(const InitialOrderTree&) = delete;

  void insert(ImageSignature* record);
  size_t size() const { return records_.size(); }
  // Appends the records in in-order sequence. A tree built for it is not
  // kept: asked again, the order is worked out again.
  void inOrder(std::vector<ImageSignature*>& out);

  // Builds the tree over every record added (if it is not built yet) and
  // tells whether its shape obeys the red-black rules (black root, no red
  // node with a red child, the same number of black nodes on every
  // root-to-leaf path), the parent links are consistent and it holds every
  // record once.
  bool satisfiesRedBlackRules();

 private:
  static constexpr uint32_t kNil = UINT32_MAX;
  // Node i holds record i: its shape and the rank of its other keys among
  // all records (equal keys, equal rank).
  struct Node {
    int32_t aspect;
    uint32_t rank;
    uint32_t left = kNil;
    uint32_t right = kNil;
    uint32_t parent = kNil;
    bool red = true;
  };
  // The ranks of the keys after the shape, by record.
  std::vector<uint32_t> keyRanks() const;
  // Whether initialOrderBefore is a strict weak order over the records;
  // then `runOf` gets each record's run of shapes, numbered in ascending
  // order of shape.
  bool shapeRuns(std::vector<uint32_t>& runOf) const;
  // Inserts the records not in the tree yet, with every node's rank renewed.
  void buildTree();
  void rotateLeft(uint32_t x);
  void rotateRight(uint32_t x);
  void fixAfterInsert(uint32_t z);

  std::vector<SignatureHandle> records_;  // in add order
  std::vector<Node> nodes_;               // the tree over the first records, while kept
  uint32_t root_ = kNil;
};

// The initial-order rule: true when a sorts before b. Keys in order:
// orientedAspect (tie band of 100, ascending), lumaMask4, lumaMask, mean
// colour Cr/Cb/Y (ascending), area, jpegWidth, fileSize (descending).
bool initialOrderBefore(const ImageSignature& a, const ImageSignature& b);

}  // namespace vesko
