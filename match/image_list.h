#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "image/image_file.h"
#include "match/alike_classes.h"
#include "match/initial_order_tree.h"
#include "signature/image_signature.h"

namespace vesko {

// Every record of the run, kept in initial order, plus the working vector:
// the records in initial order after fillWorkingVector, in result order after
// buildGroups. The list holds the only lasting reference to each record.
class ImageList {
 public:
  ImageList() = default;
  ImageList(const ImageList&) = delete;
  ImageList& operator=(const ImageList&) = delete;
  ~ImageList();

  // Builds the record of one file argument (image may be empty) and inserts
  // it in initial order.
  void add(ImageFileHandle image, uint32_t fileSize);
  // Inserts an already built record (used when signatures are computed
  // elsewhere, e.g. by load workers). Takes one reference and sets the
  // record's loadSeq to the number of records added before it.
  void addRecord(ImageSignature* record);

  // Number of records: one per add call.
  size_t recordCount() const;

  // Copies the initial order into the working vector; false (vector
  // untouched) when the list is empty.
  bool fillWorkingVector();

  // Compares every pair of the working vector once and records the pairs at
  // distance 24 or less in both records' maps, on `workers` threads (0: one
  // per hardware thread; 1: the calling thread only). Records with equal
  // distance fields share a class that the list keeps (see
  // matchAllPairsAlike): read through forEachMatch, maps and counters are
  // those of the plain pass, the same for every number of workers. With
  // `oriented`, pairs are compared in every orientation
  // (matchAllPairsOrientedParallel). `earlier` and `found` as in
  // matchAllPairsAlike, by position in the working vector.
  void matchAllPairs(unsigned workers = 0, bool oriented = false,
                     const EarlierPairs* earlier = nullptr, PassPairs* found = nullptr);
  // The pairs the last matchAllPairs measured. Two reference files are
  // never measured: N new and R reference files, all different, cost
  // N * R + N * (N - 1) / 2.
  uint64_t measuredPairs() const { return measuredPairs_; }

  // Groups every picture and rewrites the working vector in result order.
  void buildGroups();

  std::vector<ImageSignature*> workingVector;

 private:
  InitialOrderTree entries_;
  std::vector<std::unique_ptr<AlikeClass>> alike_;  // classes of equal records, from matching
  uint32_t nextSeq_ = 0;
  uint64_t measuredPairs_ = 0;
};

}  // namespace vesko
