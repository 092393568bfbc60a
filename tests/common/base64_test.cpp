#include "common/base64.h"

#include <gtest/gtest.h>

namespace nuvok {
namespace {

TEST(Base64, EncodesWithPaddingPerRfc4648) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"}};
  for (auto [plain, encoded] : vectors) EXPECT_EQ(base64_encode(std::string_view(plain)), encoded) << plain;
  const uint8_t high[] = {0xfb, 0xff, 0xbf};
  EXPECT_EQ(base64_encode(high, 3), "+/+/");
}

}  // namespace
}  // namespace nuvok
