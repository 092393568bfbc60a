#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include "common/rfc3339.h"
#include "common/sha256.h"
#include "temp_dir.h"

namespace nuvok {
namespace {

TEST(Rfc3339, FractionDigitsFollowTheTimesPrecision) {
  // 2025-03-01T08:15:42Z
  const int64_t t = 1740816942;
  EXPECT_EQ(format_rfc3339_utc(t, 0), "2025-03-01T08:15:42+00:00");
  EXPECT_EQ(format_rfc3339_utc(t, 500000000), "2025-03-01T08:15:42.500+00:00");
  EXPECT_EQ(format_rfc3339_utc(t, 1000), "2025-03-01T08:15:42.000001+00:00");
  EXPECT_EQ(format_rfc3339_utc(t, 123456700), "2025-03-01T08:15:42.123456700+00:00");
  EXPECT_EQ(format_rfc3339_utc(0, 0), "1970-01-01T00:00:00+00:00");
  EXPECT_EQ(format_rfc3339_utc(-1, 0), "1969-12-31T23:59:59+00:00");
  EXPECT_EQ(format_rfc3339_utc(951782400, 0), "2000-02-29T00:00:00+00:00");
  EXPECT_EQ(unix_millis_floor(t, 999999999), uint64_t(t) * 1000 + 999);
  EXPECT_EQ(unix_millis_floor(-5, 0), 0u);
}

TEST(Sha256, StreamsFilesAcrossChunkBoundaries) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  testing::TempDir d;
  std::string big(200000, 'x');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  testing::write_file(d / "f", big);
  int fd = ::open((d / "f").c_str(), O_RDONLY);
  auto h = sha256_fd_hex(fd);
  ::close(fd);
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(*h, sha256_hex(big));
}

}  // namespace
}  // namespace nuvok
