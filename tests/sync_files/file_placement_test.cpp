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

// A save lands in the version being replaced after it was last looked at: in
// the instant between the exchange of partial file and target and the check
// of the version taken out, as an editor holding the file open would write it.
TEST(FilePlacement, ASaveIntoTheReplacedVersionJustBeforeTheCheckIsKept) {
  struct Case {
    const char* name;
    const char* save;  // written into the version taken out; null: none
    PlaceOutcome outcome;
    const char* target_after;
  };
  const Case cases[] = {
      {"no save: the download replaces the version", nullptr, PlaceOutcome::Placed, "fresh"},
      {"a save: it stays and the download waits", "the user's save", PlaceOutcome::TargetChanged, "the user's save"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir / "notes.txt", "old");
    write_file(dir / "notes.txt.part", "fresh");
    HashCacheState cache;
    Placement p;
    p.folder = dir.path().string();
    p.target = "notes.txt";
    p.part = "notes.txt.part";
    p.hash = sha256_hex("fresh");
    p.expected = sha256_hex("old");
    if (c.save) p.after_swap = [&] { write_file(dir / "notes.txt.part", c.save); };
    auto r = place_file(cache, p);
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(r->outcome, c.outcome) << c.name;
    EXPECT_EQ(read_file(dir / "notes.txt"), c.target_after) << c.name;
    // Placed: nothing is left beside it. Kept: the download is its partial file again.
    if (c.save) {
      EXPECT_EQ(read_file(dir / "notes.txt.part"), "fresh") << c.name;
    } else {
      EXPECT_FALSE(fs::exists(dir / "notes.txt.part")) << c.name;
    }
  }
}

}  // namespace
}  // namespace nuvok
