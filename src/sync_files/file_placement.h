// Putting a downloaded file in place in one step: its bytes written to the
// partial file (or the partial file already written), the content checked
// against the version's hash, the target checked to still hold what the pull
// was decided on, then the rename. One call instead of a write, three hashes
// and a rename, and the target is looked at a moment before it is replaced.
#pragma once

#include <cstdint>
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
  // The whole content, written to the partial file first; null: it is there already.
  const uint8_t* data = nullptr;
  std::size_t size = 0;
  bool write = false;
};

enum class PlaceOutcome { Placed, HashMismatch, TargetChanged };

struct PlaceResult {
  PlaceOutcome outcome;
  std::string computed;  // the content's hash, for a mismatch
};

Result<PlaceResult> place_file(HashCacheState& cache, const Placement& p);

}  // namespace nuvok
