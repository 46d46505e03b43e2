#include "tests/support/crash_disk.h"

#include <algorithm>

namespace {

constexpr std::size_t kBlock = 512;

bool Kept(BlockLoss loss, std::size_t block, std::size_t blocks) {
  switch (loss) {
    case BlockLoss::KeepAll:
      return true;
    case BlockLoss::DropAll:
      return false;
    case BlockLoss::KeepEven:
      return block % 2 == 0;
    case BlockLoss::KeepOdd:
      return block % 2 == 1;
    case BlockLoss::KeepFirstHalf:
      return block < blocks / 2;
    case BlockLoss::KeepLastHalf:
      return block >= blocks / 2;
  }
  return true;
}

// The bytes a crash leaves of a file last synced as `durable` and written
// since to `now`.
std::vector<std::uint8_t> Mix(const std::vector<std::uint8_t>& durable,
                              const std::vector<std::uint8_t>& now, const CrashPattern& pattern) {
  std::vector<std::uint8_t> left(pattern.new_lengths ? now.size() : durable.size(), 0);
  const std::size_t blocks = (std::max(durable.size(), now.size()) + kBlock - 1) / kBlock;
  for (std::size_t block = 0; block * kBlock < left.size(); ++block) {
    const std::size_t from = block * kBlock;
    const std::size_t to = std::min(from + kBlock, left.size());
    // Past the new end there is nothing new: what the disk held stays (a
    // cut that did not reach it), or a grown file's unwritten zeros.
    const std::vector<std::uint8_t>& source = Kept(pattern.blocks, block, blocks) ? now : durable;
    const std::size_t have = std::min(to, source.size());
    if (have > from) std::copy(source.begin() + from, source.begin() + have, left.begin() + from);
    if (&source == &now && have < to && to > now.size()) {
      const std::size_t old_to = std::min(to, durable.size());
      const std::size_t start = std::max(have, from);
      if (old_to > start) {
        std::copy(durable.begin() + start, durable.begin() + old_to, left.begin() + start);
      }
    }
  }
  return left;
}

const char* LossName(BlockLoss loss) {
  switch (loss) {
    case BlockLoss::KeepAll:
      return "all kept";
    case BlockLoss::DropAll:
      return "all dropped";
    case BlockLoss::KeepEven:
      return "even blocks kept";
    case BlockLoss::KeepOdd:
      return "odd blocks kept";
    case BlockLoss::KeepFirstHalf:
      return "first half kept";
    case BlockLoss::KeepLastHalf:
      return "last half kept";
  }
  return "?";
}

}  // namespace

std::string CrashPattern::Name() const {
  return std::string(LossName(blocks)) + (new_lengths ? ", new lengths" : ", old lengths") +
         (new_entry ? ", new entry" : ", old entry");
}

// Each way of the blocks' loss, each length and each folder entry, in
// pairs that the disk's order of writing could give.
std::vector<CrashPattern> AllCrashPatterns() {
  return {
      {BlockLoss::KeepAll, true, true},       {BlockLoss::DropAll, false, false},
      {BlockLoss::KeepAll, false, true},      {BlockLoss::DropAll, true, true},
      {BlockLoss::KeepEven, true, false},     {BlockLoss::KeepOdd, false, true},
      {BlockLoss::KeepFirstHalf, true, true}, {BlockLoss::KeepLastHalf, false, false},
  };
}

void CrashInto(const FakePlatform& run, const CrashPattern& pattern, FakePlatform& after) {
  after.bytes = Mix(run.durable_bytes, run.bytes, pattern);
  after.identity = run.identity;
  after.identity.modified =
      pattern.blocks == BlockLoss::DropAll ? run.durable_modified : run.identity.modified;
  after.journal_exists = pattern.new_entry ? run.journal_exists : run.durable_journal_exists;
  if (!after.journal_exists) {
    after.journal.clear();
  } else if (run.journal_exists) {
    after.journal = Mix(run.durable_journal, run.journal, pattern);
  } else {
    // Removed since its last sync, but the removal did not reach the disk.
    after.journal = run.durable_journal;
  }
  after.journal_owner = run.journal_owner;
  after.user = run.user;
  after.SettleDisk();
}
