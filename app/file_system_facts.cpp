#include "app/file_system_facts.h"

#include <algorithm>
#include <atomic>

#include "platform/link_facts.h"
#include "platform/workers.h"

namespace vesko {

void addFileSystemFacts(const std::vector<ImageSignature*>& resultOrder, bool everyPicture,
                        std::unordered_map<const ImageSignature*, PictureFacts>& facts,
                        unsigned workers) {
  // The map is only read while the threads run: each writes the facts of
  // its own pictures.
  std::vector<PictureFacts*> wanted;
  std::vector<const char*> paths;
  for (const ImageSignature* picture : resultOrder) {
    if (picture->path.empty() || (!everyPicture && picture->subGroupNo == 0)) continue;
    const auto found = facts.find(picture);
    if (found == facts.end()) continue;
    wanted.push_back(&found->second);
    paths.push_back(picture->path.c_str());
  }
  if (wanted.empty()) return;
  // A look-up is a system call or two: a thread is worth its start only for
  // a few hundred of them.
  const unsigned threads =
      wanted.size() < 256 ? 1 : static_cast<unsigned>(std::min<size_t>(workerCount(workers),
                                                                        wanted.size() / 128));
  std::atomic<size_t> next{0};
  runOnWorkers(threads, [&](unsigned) {
    for (size_t k; (k = next.fetch_add(1)) < wanted.size();) {
      const LinkFacts looked = linkFactsOf(paths[k]);
      if (!looked.found) continue;
      PictureFacts& f = *wanted[k];
      f.link = looked.symbolicLink ? Tristate::yes : Tristate::no;
      f.linkTarget = looked.target;
      f.hardLinks = looked.hardLinks;
    }
  });
}

}  // namespace vesko
