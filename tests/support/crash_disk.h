// What a power loss may leave of the fake platform's disk: for each
// 512-byte block of the file and of the journal, the durable version or
// the one written since (a write not yet synced may reach the disk, or
// not, block by block and in any order), each file's length old or new,
// and the journal's folder entry as synced or as changed since.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/fake_platform.h"

// Which blocks of the unsynced writes reach the disk.
enum class BlockLoss : std::uint8_t {
  KeepAll,
  DropAll,
  KeepEven,
  KeepOdd,
  KeepFirstHalf,
  KeepLastHalf
};

struct CrashPattern {
  BlockLoss blocks = BlockLoss::KeepAll;
  bool new_lengths = true;  // each file's length as last set, or as last synced
  bool new_entry = true;    // the journal's folder entry as now, or as last synced
  std::string Name() const;
};

// Every pattern the sweep tries.
std::vector<CrashPattern> AllCrashPatterns();

// The disk `run` leaves after a crash of the given pattern, as a new fake
// platform whose disk is settled: the file, its identity and the journal.
void CrashInto(const FakePlatform& run, const CrashPattern& pattern, FakePlatform& after);
