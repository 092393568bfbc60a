// Putting a downloaded file in place in one step: its bytes written to the
// partial file (or the partial file already written), the content checked
// against the version's hash, the target checked to still hold what the pull
// was decided on, then the rename; the version replaced is deleted, or kept
// where the caller asks. One call instead of a write, three hashes
// and a rename. A target with a version to replace is exchanged with the
// partial file in one step and checked after, so a save just before is kept.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/result.h"
#include "sync_files/hash_cache_state.h"

namespace nuvok {

struct Placement {
  std::string folder;
  std::string target;  // relative path the file goes to
  std::string part;    // relative path of its partial file, in the target's folder
  std::string hash;    // SHA-256 (hex) the content must have
  // What the target must hold now: a file of this hash, or (nullopt) nothing.
  std::optional<std::string> expected;
  // Relative path where the version replaced goes instead of being deleted (a
  // version no other device holds). Where it cannot go (a file there, say)
  // the placement fails with every version back where it was.
  std::optional<std::string> keep;
  // The whole content, written to the partial file first; null: it is there already.
  const uint8_t* data = nullptr;
  std::size_t size = 0;
  bool write = false;
  // Tests: runs between the exchange of partial file and target and the check of the version taken out.
  std::function<void()> after_swap;
};

// TargetChanged: the partial file holds the download again, or, when saves
// came in the middle of the exchange, an older save; it is the caller's to
// look at before it goes.
enum class PlaceOutcome { Placed, HashMismatch, TargetChanged };

struct PlaceResult {
  PlaceOutcome outcome;
  std::string computed;  // the content's hash, for a mismatch
};

Result<PlaceResult> place_file(HashCacheState& cache, const Placement& p);

}  // namespace nuvok
