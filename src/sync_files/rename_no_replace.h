// Renaming a file only where nothing is at its new name, with the look and
// the move in one step of the file system wherever it offers one.
#pragma once

#include <optional>

namespace nuvok {

enum class NoReplaceMove { Moved, TargetTaken, Failed };

// renameat2 with RENAME_NOREPLACE; where the file system cannot refuse in
// the rename itself (NFS, for one), a hard link at the new name, which the
// kernel refuses over any name there, then the old name's removal; where it
// offers neither (FAT through FUSE), a look just before a plain rename.
// Failed leaves errno as the failing call set it.
NoReplaceMove rename_no_replace(int from_dir, const char* from, int to_dir, const char* to);

// The link step alone; nothing when the file system has no hard links.
std::optional<NoReplaceMove> move_by_link(int from_dir, const char* from, int to_dir, const char* to);

}  // namespace nuvok
