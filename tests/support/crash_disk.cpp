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
  for (std::size_t at = 0; at < left.size(); ++at) {
    // Past the new end there is nothing new: what the disk held stays
    // (a cut that did not reach it), or a grown file's unwritten zeros.
    const bool kept = Kept(pattern.blocks, at / kBlock, blocks) && at < now.size();
    const std::vector<std::uint8_t>& from = kept ? now : durable;
    left[at] = at < from.size() ? from[at] : 0;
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

std::vector<CrashPattern> AllCrashPatterns() {
  std::vector<CrashPattern> patterns;
  for (BlockLoss loss : {BlockLoss::KeepAll, BlockLoss::DropAll, BlockLoss::KeepEven,
                         BlockLoss::KeepOdd, BlockLoss::KeepFirstHalf, BlockLoss::KeepLastHalf}) {
    for (bool lengths : {true, false}) {
      for (bool entry : {true, false}) patterns.push_back({loss, lengths, entry});
    }
  }
  return patterns;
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
