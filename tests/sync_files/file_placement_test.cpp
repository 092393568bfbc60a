#include "sync_files/file_placement.h"

#include <gtest/gtest.h>

#include "common/sha256.h"
#include "temp_dir.h"

namespace nuvok {
namespace {
namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The download "fresh" in `target`'s partial file replaces the version "old" the pull was decided on.
Placement replacing_old_with_fresh(const TempDir& dir, const std::string& target) {
  Placement p;
  p.folder = dir.path().string();
  p.target = target;
  p.part = target + ".part";
  p.hash = sha256_hex("fresh");
  p.expected = sha256_hex("old");
  return p;
}

// Saves land while the download is being put in place: into the version
// taken out, just before it is checked (as an editor holding the file open
// would write it), or at the path, over the download, while the version taken
// out is checked. The newest save is never left where the caller deletes a
// download that did not go in.
TEST(FilePlacement, SavesDuringThePlacementAreKept) {
  struct Case {
    const char* name;
    const char* before;        // at the path when the placement starts
    const char* into_taken;    // written into the version taken out; null: none
    const char* at_path;       // written at the path after the exchange; null: none
    PlaceOutcome outcome;
    const char* target_after;
    const char* part_after;    // null: no partial file left
  };
  const Case cases[] = {
      {"no save: the download replaces the version", "old", nullptr, nullptr, PlaceOutcome::Placed, "fresh", nullptr},
      {"a save into the version taken out: it stays and the download waits", "old", "the user's save", nullptr,
       PlaceOutcome::TargetChanged, "the user's save", "fresh"},
      {"a save over the download while the expected version is checked: it stays", "old", nullptr, "save 2",
       PlaceOutcome::Placed, "save 2", nullptr},
      {"a save over the download while an earlier save is checked: the newest stays at the path", "save 1", nullptr,
       "save 2", PlaceOutcome::TargetChanged, "save 2", "save 1"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir / "notes.txt", c.before);
    write_file(dir / "notes.txt.part", "fresh");
    HashCacheState cache;
    Placement p = replacing_old_with_fresh(dir, "notes.txt");
    p.after_swap = [&] {
      if (c.into_taken) write_file(dir / "notes.txt.part", c.into_taken);
      if (c.at_path) write_file(dir / "notes.txt", c.at_path);
    };
    auto r = place_file(cache, p);
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(r->outcome, c.outcome) << c.name;
    EXPECT_EQ(read_file(dir / "notes.txt"), c.target_after) << c.name;
    // The hash remembered for the path is that of what it holds, or none.
    auto kept = cache.entries.find((dir / "notes.txt").string());
    if (kept != cache.entries.end()) {
      EXPECT_EQ(kept->second.hash, sha256_hex(c.target_after)) << c.name;
    }
    if (c.part_after) {
      EXPECT_EQ(read_file(dir / "notes.txt.part"), c.part_after) << c.name;
    } else {
      EXPECT_FALSE(fs::exists(dir / "notes.txt.part")) << c.name;
    }
  }
}

// A version no other device holds is not deleted when the download replaces
// it: it goes where the page asks (its trash), and where it cannot go the
// placement fails with every version where it was.
TEST(FilePlacement, TheVersionReplacedIsKeptWhereAsked) {
  struct Case {
    const char* name;
    const char* at_keep;     // already at the keep path; null: nothing
    const char* into_taken;  // written into the version taken out; null: none
    bool ok;
    PlaceOutcome outcome;
    const char* target_after;
    const char* keep_after;  // null: nothing there
    const char* part_after;  // null: no partial file left
  };
  const Case cases[] = {
      {"kept in a folder made for it", nullptr, nullptr, true, PlaceOutcome::Placed, "fresh", "old", nullptr},
      {"a save into the version taken out: nothing is kept, the save stays", nullptr, "the user's save", true,
       PlaceOutcome::TargetChanged, "the user's save", nullptr, "fresh"},
      {"the keep path taken: another copy is never replaced, and nothing moves", "an earlier copy", nullptr, false,
       PlaceOutcome::Placed, "old", "an earlier copy", "fresh"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    fs::create_directories(dir / "docs");
    write_file(dir / "docs/notes.txt", "old");
    write_file(dir / "docs/notes.txt.part", "fresh");
    const fs::path keep = dir / ".nuvok-trash/docs/notes~20250102-030405.txt";
    if (c.at_keep) {
      fs::create_directories(keep.parent_path());
      write_file(keep, c.at_keep);
    }
    HashCacheState cache;
    Placement p = replacing_old_with_fresh(dir, "docs/notes.txt");
    p.keep = ".nuvok-trash/docs/notes~20250102-030405.txt";
    p.after_swap = [&] {
      if (c.into_taken) write_file(dir / "docs/notes.txt.part", c.into_taken);
    };
    auto r = place_file(cache, p);
    EXPECT_EQ(static_cast<bool>(r), c.ok) << c.name;
    if (r) {
      EXPECT_EQ(r->outcome, c.outcome) << c.name;
    }
    EXPECT_EQ(read_file(dir / "docs/notes.txt"), c.target_after) << c.name;
    if (c.keep_after) {
      EXPECT_EQ(read_file(keep), c.keep_after) << c.name;
    } else {
      EXPECT_FALSE(fs::exists(keep)) << c.name;
    }
    if (c.part_after) {
      EXPECT_EQ(read_file(dir / "docs/notes.txt.part"), c.part_after) << c.name;
    } else {
      EXPECT_FALSE(fs::exists(dir / "docs/notes.txt.part")) << c.name;
    }
  }
}

// A sync folder that is missing (its drive unmounted) is never made by a
// placement: neither the download nor the version it would keep lands there.
TEST(FilePlacement, AMissingFolderIsNeverMade) {
  TempDir dir;
  const fs::path away = dir / "Drive/Photos";
  Placement p = replacing_old_with_fresh(dir, "docs/notes.txt");
  p.folder = away.string();
  p.keep = ".nuvok-trash/docs/notes~20250102-030405.txt";
  HashCacheState cache;
  EXPECT_FALSE(place_file(cache, p));
  EXPECT_FALSE(fs::exists(dir / "Drive"));
}

}  // namespace
}  // namespace nuvok
