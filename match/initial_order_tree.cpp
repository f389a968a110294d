#include "match/initial_order_tree.h"

#include <algorithm>
#include <numeric>

namespace vesko {

namespace {

// Two shapes this far apart or more are ordered by shape alone.
constexpr int64_t kShapeBand = 100;

// The keys after the shape, packed so that comparing the words in turn
// compares the keys: masks and colour ascending, then area, width and file
// size descending (stored inverted).
struct LaterKeys {
  uint64_t masks;   // lumaMask4, then the top 48 bits of lumaMask
  uint64_t colour;  // the low 16 bits of lumaMask, Cr, Cb, Y
  uint64_t sizes;   // ~area, ~jpegWidth
  uint32_t file;    // ~fileSize

  explicit LaterKeys(const ImageSignature& r)
      : masks((uint64_t{r.lumaMask4} << 48) | (r.lumaMask >> 16)),
        colour(((r.lumaMask & 0xFFFF) << 48) | (uint64_t{r.meanCr8} << 40) |
               (uint64_t{r.meanCb8} << 32) | (uint64_t{r.meanY8} << 24)),
        sizes((uint64_t{~(r.jpegWidth * r.jpegHeight)} << 32) | uint32_t{~r.jpegWidth}),
        file(~r.fileSize) {}

  bool operator<(const LaterKeys& o) const {
    if (masks != o.masks) return masks < o.masks;
    if (colour != o.colour) return colour < o.colour;
    if (sizes != o.sizes) return sizes < o.sizes;
    return file < o.file;
  }
  bool operator==(const LaterKeys& o) const = default;
};

// A record's place in a sort: its run of shapes (0 where only the later
// keys count), its later keys, and its add index, which breaks ties as the
// tree does.
struct KeyedRecord {
  LaterKeys keys;
  uint32_t run;
  uint32_t index;

  bool operator<(const KeyedRecord& o) const {
    if (run != o.run) return run < o.run;
    if (!(keys == o.keys)) return keys < o.keys;
    return index < o.index;
  }
};

}  // namespace

void InitialOrderTree::insert(ImageSignature* record) { records_.emplace_back(record); }

std::vector<uint32_t> InitialOrderTree::keyRanks() const {
  const size_t n = records_.size();
  std::vector<KeyedRecord> keyed;
  keyed.reserve(n);
  for (size_t i = 0; i < n; ++i)
    keyed.push_back(KeyedRecord{LaterKeys(*records_[i]), 0, static_cast<uint32_t>(i)});
  std::sort(keyed.begin(), keyed.end());
  std::vector<uint32_t> rank(n);
  uint32_t r = 0;
  for (size_t k = 0; k < n; ++k) {
    if (k > 0 && !(keyed[k - 1].keys == keyed[k].keys)) ++r;
    rank[keyed[k].index] = r;
  }
  return rank;
}

bool InitialOrderTree::shapeRuns(std::vector<uint32_t>& runOf) const {
  // The distinct shapes in ascending order fall into runs, a run ending
  // where the next shape lies a band or more further on. Records of
  // different runs are ordered by shape alone; within a run whose shapes
  // all lie within the band of each other, by the later keys alone.
  std::vector<int32_t> shapes;
  shapes.reserve(records_.size());
  for (const SignatureHandle& r : records_) shapes.push_back(r->orientedAspect);
  std::sort(shapes.begin(), shapes.end());
  shapes.erase(std::unique(shapes.begin(), shapes.end()), shapes.end());
  std::vector<uint32_t> runOfShape(shapes.size());
  size_t runStart = 0;
  uint32_t run = 0;
  for (size_t k = 1; k < shapes.size(); ++k) {
    if (int64_t{shapes[k]} - shapes[k - 1] >= kShapeBand) {
      runStart = k;
      ++run;
    } else if (int64_t{shapes[k]} - shapes[runStart] >= kShapeBand) {
      return false;
    }
    runOfShape[k] = run;
  }
  runOf.resize(records_.size());
  for (size_t i = 0; i < records_.size(); ++i) {
    const auto at = std::lower_bound(shapes.begin(), shapes.end(), records_[i]->orientedAspect);
    runOf[i] = runOfShape[static_cast<size_t>(at - shapes.begin())];
  }
  return true;
}

void InitialOrderTree::inOrder(std::vector<ImageSignature*>& out) {
  const size_t n = records_.size();
  out.reserve(out.size() + n);
  std::vector<uint32_t> runOf;
  if (nodes_.empty() && shapeRuns(runOf)) {
    // Sorted by (run of shapes, later keys), equal records in add order:
    // the insertion puts a record after every record it does not precede,
    // and a strict weak order leaves the tree's sequence sorted whatever
    // its shape.
    std::vector<KeyedRecord> keyed;
    keyed.reserve(n);
    for (size_t i = 0; i < n; ++i)
      keyed.push_back(KeyedRecord{LaterKeys(*records_[i]), runOf[i], static_cast<uint32_t>(i)});
    std::vector<uint32_t>().swap(runOf);
    std::sort(keyed.begin(), keyed.end());
    for (const KeyedRecord& k : keyed) out.push_back(records_[k.index].get());
    return;
  }
  buildTree();
  // Leftmost node, then successor after successor.
  uint32_t x = root_;
  while (x != kNil && nodes_[x].left != kNil) x = nodes_[x].left;
  while (x != kNil) {
    out.push_back(records_[x].get());
    if (nodes_[x].right != kNil) {
      x = nodes_[x].right;
      while (nodes_[x].left != kNil) x = nodes_[x].left;
    } else {
      uint32_t child = x;
      x = nodes_[x].parent;
      while (x != kNil && child == nodes_[x].right) {
        child = x;
        x = nodes_[x].parent;
      }
    }
  }
  // The order is asked for once a run: the nodes are not kept for another
  // time, which builds the tree again from the first record (the same tree,
  // as it depends only on the records and their add order).
  std::vector<Node>().swap(nodes_);
  root_ = kNil;
}

void InitialOrderTree::buildTree() {
  const size_t n = records_.size();
  if (nodes_.size() == n) return;
  // Ranks compare as the later keys do; those of the nodes already built
  // are renewed over all records.
  const std::vector<uint32_t> rank = keyRanks();
  for (size_t i = 0; i < nodes_.size(); ++i) nodes_[i].rank = rank[i];
  nodes_.reserve(n);
  for (size_t i = nodes_.size(); i < n; ++i) {
    const uint32_t z = static_cast<uint32_t>(i);
    nodes_.push_back(Node{records_[i]->orientedAspect, rank[i]});
    const Node key = nodes_.back();
    uint32_t parent = kNil;
    bool goLeft = false;
    for (uint32_t x = root_; x != kNil;) {
      parent = x;
      const Node& at = nodes_[x];
      const int64_t d = int64_t{key.aspect} - at.aspect;
      goLeft = d <= -kShapeBand || (d < kShapeBand && key.rank < at.rank);
      x = goLeft ? at.left : at.right;
    }
    nodes_[z].parent = parent;
    if (parent == kNil) root_ = z;
    else if (goLeft) nodes_[parent].left = z;
    else nodes_[parent].right = z;
    fixAfterInsert(z);
  }
}

void InitialOrderTree::rotateLeft(uint32_t x) {
  const uint32_t y = nodes_[x].right;
  nodes_[x].right = nodes_[y].left;
  if (nodes_[y].left != kNil) nodes_[nodes_[y].left].parent = x;
  const uint32_t p = nodes_[x].parent;
  nodes_[y].parent = p;
  if (p == kNil) root_ = y;
  else if (x == nodes_[p].left) nodes_[p].left = y;
  else nodes_[p].right = y;
  nodes_[y].left = x;
  nodes_[x].parent = y;
}

void InitialOrderTree::rotateRight(uint32_t x) {
  const uint32_t y = nodes_[x].left;
  nodes_[x].left = nodes_[y].right;
  if (nodes_[y].right != kNil) nodes_[nodes_[y].right].parent = x;
  const uint32_t p = nodes_[x].parent;
  nodes_[y].parent = p;
  if (p == kNil) root_ = y;
  else if (x == nodes_[p].right) nodes_[p].right = y;
  else nodes_[p].left = y;
  nodes_[y].right = x;
  nodes_[x].parent = y;
}

void InitialOrderTree::fixAfterInsert(uint32_t z) {
  while (nodes_[z].parent != kNil && nodes_[nodes_[z].parent].red) {
    uint32_t p = nodes_[z].parent;
    const uint32_t g = nodes_[p].parent;  // exists: a red node is never the root
    const bool parentIsLeft = p == nodes_[g].left;
    const uint32_t uncle = parentIsLeft ? nodes_[g].right : nodes_[g].left;
    if (uncle != kNil && nodes_[uncle].red) {
      nodes_[p].red = false;
      nodes_[uncle].red = false;
      nodes_[g].red = true;
      z = g;
      continue;
    }
    if (parentIsLeft) {
      if (z == nodes_[p].right) {
        z = p;
        rotateLeft(z);
        p = nodes_[z].parent;
      }
      nodes_[p].red = false;
      nodes_[g].red = true;
      rotateRight(g);
    } else {
      if (z == nodes_[p].left) {
        z = p;
        rotateRight(z);
        p = nodes_[z].parent;
      }
      nodes_[p].red = false;
      nodes_[g].red = true;
      rotateLeft(g);
    }
  }
  nodes_[root_].red = false;
}

bool InitialOrderTree::satisfiesRedBlackRules() {
  buildTree();
  if (root_ == kNil) return nodes_.empty();
  if (nodes_[root_].red || nodes_[root_].parent != kNil) return false;
  // Depth-first over (node, black nodes above it) with an explicit stack.
  struct Item { uint32_t node; int blacks; };
  std::vector<Item> stack{{root_, 0}};
  int pathBlacks = -1;
  size_t count = 0;
  while (!stack.empty()) {
    auto [x, above] = stack.back();
    stack.pop_back();
    ++count;
    const Node& n = nodes_[x];
    const int blacks = above + (n.red ? 0 : 1);
    for (const uint32_t c : {n.left, n.right}) {
      if (c == kNil) {
        if (pathBlacks < 0) pathBlacks = blacks;
        else if (pathBlacks != blacks) return false;
        continue;
      }
      if (nodes_[c].parent != x || (n.red && nodes_[c].red)) return false;
      stack.push_back({c, blacks});
    }
  }
  return count == nodes_.size();
}

bool initialOrderBefore(const ImageSignature& a, const ImageSignature& b) {
  // Key 1: shape, with a tolerance band of 100 (aspect values stay far below
  // 2^30 in magnitude, so the difference is computed without overflow).
  const int64_t d = int64_t{a.orientedAspect} - int64_t{b.orientedAspect};
  if (d <= -kShapeBand) return true;
  if (d >= kShapeBand) return false;
  // Keys 2 to 4 ascending: coarse layout, fine layout, mean colour (Cr, Cb, Y).
  if (a.lumaMask4 != b.lumaMask4) return a.lumaMask4 < b.lumaMask4;
  if (a.lumaMask != b.lumaMask) return a.lumaMask < b.lumaMask;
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
