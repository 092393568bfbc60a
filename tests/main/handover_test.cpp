#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "main/handover_frame.h"
#include "main/instance_lock.h"

namespace nuvok {
namespace {

TEST(HandoverFrame, RoundTripsAnyBytes) {
  Handover h{"/home/u/my|folder\n", {"/usr/bin/nuvok", "--send", "7", "a|b", "line\nbreak", std::string("\0x", 2), ""}};
  std::string frame = encode_handover(h);
  DecodeResult r = decode_handover(frame);
  ASSERT_EQ(r.state, DecodeState::Done);
  EXPECT_EQ(r.handover, h);
  EXPECT_EQ(r.consumed, frame.size());
  // Every proper prefix asks for more.
  for (std::size_t n = 0; n < frame.size(); ++n)
    EXPECT_EQ(decode_handover(frame.substr(0, n)).state, DecodeState::NeedMore) << n;
}

TEST(HandoverFrame, RefusesBadTagsAndOversizedFrames) {
  EXPECT_EQ(decode_handover("XVK1").state, DecodeState::Invalid);
  std::string frame = encode_handover(Handover{"/", {"a"}});
  frame[9] = '\x7f';  // first field's length, now far beyond the cap
  frame[10] = '\x7f';
  frame[11] = '\x7f';
  EXPECT_EQ(decode_handover(frame).state, DecodeState::TooLarge);
  std::string zero_fields = std::string("NVK1") + std::string(4, '\0');
  EXPECT_EQ(decode_handover(zero_fields).state, DecodeState::Invalid);
  // Too many fields is known from the header alone.
  const std::string many = encode_handover(Handover{"/", std::vector<std::string>(kMaxHandoverFields, "p")});
  EXPECT_EQ(decode_handover(many.substr(0, 8)).state, DecodeState::TooLarge);
  const std::string most = encode_handover(Handover{"/", std::vector<std::string>(kMaxHandoverFields - 1, "p")});
  EXPECT_EQ(decode_handover(most).state, DecodeState::Done);
}

class InstanceLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("nuvok-lock-test-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

TEST_F(InstanceLockTest, PrivateFolderIsCreatedAndNarrowed) {
  ASSERT_TRUE(ensure_private_dir(dir).ok());
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ::chmod(dir.c_str(), 0755);
  ASSERT_TRUE(ensure_private_dir(dir).ok());
  ::stat(dir.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(InstanceLockTest, SymlinkInPlaceOfTheFolderIsRefused) {
  std::filesystem::create_directories(dir);
  std::filesystem::create_directory_symlink("/tmp", dir / "rt");
  EXPECT_FALSE(ensure_private_dir(dir / "rt").ok());
}

TEST_F(InstanceLockTest, SecondTakerDoesNotHoldTheLockUntilTheFirstLetsGo) {
  ASSERT_TRUE(ensure_private_dir(dir).ok());
  auto first = InstanceLock::try_acquire(dir / "instance.lock");
  ASSERT_TRUE(first.ok());
  EXPECT_TRUE(first->held());
  auto second = InstanceLock::try_acquire(dir / "instance.lock");
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(second->held());
  { InstanceLock released = std::move(first.value()); }
  auto third = InstanceLock::try_acquire(dir / "instance.lock");
  EXPECT_TRUE(third->held());
}

TEST_F(InstanceLockTest, NoListenerMeansAnOrdinaryStart) {
  ASSERT_TRUE(ensure_private_dir(dir).ok());
  EXPECT_EQ(send_handover(dir / "instance.sock", Handover{"/", {"x"}}, std::chrono::milliseconds(100)),
            HandoverOutcome::NoListener);
}

}  // namespace
}  // namespace nuvok
