// The store session's part in the matching: the pairs the store holds for
// the run's settings, handed to the pass by the records' places, and the
// pass's own pairs written back in their place.
#include "store/store_session.h"

#include <algorithm>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

namespace vesko {

void StoreSession::readEarlierPairs() {
  std::string bytes;
  if (!store_->readPairs(storedPairsSetting(settings_.scaled, settings_.withTurned), bytes)) {
    messages_.clear();
    giveUp("not used");
    return;
  }
  if (bytes.empty()) return;
  StoredPairs pairs;
  if (!decodePairs(bytes, pairs)) {
    messages_.clear();
    giveUp("not used", "damaged pairs (not of their layout)");
    return;
  }
  std::string().swap(bytes);
  // Each entry number's group: numbers are given one after the other, so
  // a table by number is small unless most numbers went to entries long
  // replaced; then a sorted list.
  int64_t largest = 0;
  for (const int64_t number : pairs.members) largest = std::max(largest, number);
  const size_t members = pairs.members.size();
  std::vector<uint32_t> byNumber;
  std::vector<std::pair<int64_t, uint32_t>> sorted;
  const bool table =
      largest >= 0 && static_cast<uint64_t>(largest) <= 4 * (members + paths_->size());
  if (table)
    byNumber.assign(static_cast<size_t>(largest) + 1, kNoGroup);
  else
    sorted.reserve(members);
  uint32_t group = 0;
  for (size_t k = 0; k < members; ++k) {
    while (k >= pairs.groupEnds[group]) ++group;
    const int64_t number = pairs.members[k];
    if (table) {
      if (number > 0 && byNumber[static_cast<size_t>(number)] == kNoGroup)
        byNumber[static_cast<size_t>(number)] = group;
    } else {
      sorted.emplace_back(number, group);
    }
  }
  std::sort(sorted.begin(), sorted.end());
  const auto groupOf = [&](int64_t number) {
    if (table)
      return number > 0 && number <= largest ? byNumber[static_cast<size_t>(number)] : kNoGroup;
    const auto at = std::lower_bound(sorted.begin(), sorted.end(), std::make_pair(number, 0u));
    return at != sorted.end() && at->first == number ? at->second : kNoGroup;
  };
  earlierGroups_.assign(paths_->size(), kNoGroup);
  for (size_t i = 0; i < paths_->size(); ++i)
    if (states_[i].fromStore) earlierGroups_[i] = groupOf(entryNumbers_[i]);
  earlierHits_ = std::move(pairs.hits);
  earlierMembers_ = members;
}

EarlierPairs StoreSession::earlierPairs(const std::vector<size_t>& places) {
  EarlierPairs earlier;
  if (!active() || earlierGroups_.empty()) return earlier;
  earlier.groupOf.resize(places.size());
  for (size_t k = 0; k < places.size(); ++k) earlier.groupOf[k] = earlierGroups_[places[k]];
  earlier.hits = std::move(earlierHits_);
  std::vector<KnownPairs::Hit>().swap(earlierHits_);
  return earlier;
}

StoredPairs StoreSession::pairsOf(const std::vector<size_t>& places, const PassPairs& found,
                                  bool& same) const {
  // (position in the pass, entry number) of every record with an entry.
  std::vector<std::pair<uint32_t, int64_t>> held;
  bool allEarlier = true;
  uint32_t positions = 0;
  for (size_t k = 0; k < places.size() && k < found.groupOf.size(); ++k) {
    const int64_t number = entryNumbers_[places[k]];
    positions = std::max(positions, found.groupOf[k] + 1);
    if (number == 0) continue;
    held.emplace_back(found.groupOf[k], number);
    if (earlierGroups_.empty() || earlierGroups_[places[k]] == kNoGroup) allEarlier = false;
  }
  std::sort(held.begin(), held.end());
  held.erase(std::unique(held.begin(), held.end()), held.end());
  StoredPairs pairs;
  std::vector<uint32_t> groupOfPosition(positions, kNoGroup);
  for (size_t k = 0; k < held.size(); ++k) {
    if (k > 0 && held[k].first != held[k - 1].first)
      pairs.groupEnds.push_back(static_cast<uint32_t>(k));
    groupOfPosition[held[k].first] = static_cast<uint32_t>(pairs.groupEnds.size());
    pairs.members.push_back(held[k].second);
  }
  if (!held.empty()) pairs.groupEnds.push_back(static_cast<uint32_t>(held.size()));
  // Positions keep their order as groups, so the hits stay in order.
  for (const KnownPairs::Hit& h : found.hits) {
    const uint32_t a = groupOfPosition[h.first], b = groupOfPosition[h.second];
    if (a != kNoGroup && b != kNoGroup) pairs.hits.push_back({a, b, h.distance});
  }
  std::vector<int64_t> numbers = pairs.members;
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  same = allEarlier && numbers.size() == earlierMembers_;
  return pairs;
}

void StoreSession::startPairsWrite(std::vector<size_t> places, PassPairs found) {
  finishWrite();
  if (!active() || entryNumbers_.empty()) return;
  // The pairs are made and compared with the stored ones on the writer's
  // thread too: the groups are built and listed meanwhile. Nothing else
  // reads the entry numbers or the stored groups before finishWrite.
  writing_ = true;
  const auto write = [this, places = std::move(places), found = std::move(found)] {
    bool same = false;
    const StoredPairs pairs = pairsOf(places, found, same);
    std::vector<int64_t>().swap(entryNumbers_);
    std::vector<uint32_t>().swap(earlierGroups_);
    if (same) return true;
    std::string bytes = encodePairs(pairs);
    const bool written =
        store_->writePairs(storedPairsSetting(settings_.scaled, settings_.withTurned), bytes);
    store_->releaseMemory();
    return written;
  };
  const auto task = std::make_shared<decltype(write)>(std::move(write));
  try {
    writer_ = std::thread([this, task] { written_ = (*task)(); });
  } catch (const std::system_error&) {
    written_ = (*task)();
  }
}

}  // namespace vesko
