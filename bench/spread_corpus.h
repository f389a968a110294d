#pragma once
// The spread set: small pictures (about 6 000 pixels each) whose shape, mean
// luma, luma layout and contrast are drawn from the distributions measured on
// the mixed set of real photo-like files, so that the set clusters the way a
// real library does instead of spreading evenly. About a tenth of the files
// are near copies of an earlier file (some originals get several). File i's
// content depends only on the seed and i, so a later range of the same seed
// (FIRST above the first set's count) gives new pictures of the same library,
// some of them copies of files of the first range.
//
//   make_corpus --spread DIR N [SEED FIRST THREADS]
//
// Writes DIR/pNNNNNNN.jpg for i = FIRST .. FIRST + N - 1, DIR/manifest.tsv
// (name, kind, source, aspect, mean luma, luma bits, contrast targets) and,
// last, DIR/complete.
namespace corpus {

// Runs the mode on make_corpus's arguments after "--spread"; returns the
// process exit status.
int makeSpreadCorpus(int argc, char** argv);

}  // namespace corpus
