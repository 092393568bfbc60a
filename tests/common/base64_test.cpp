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

TEST(Base64, DecodeRoundTripsEncode) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 300; ++i) {
    std::vector<uint8_t> plain(static_cast<std::size_t>(i));
    for (int k = 0; k < i; ++k) plain[static_cast<std::size_t>(k)] = static_cast<uint8_t>(k * 37 + i);
    ASSERT_TRUE(base64_decode(base64_encode(plain), bytes).ok()) << i;
    EXPECT_EQ(bytes, plain) << i;
  }
}

TEST(Base64, DecodeRefusesNonCanonicalInputWithTheDecoderTexts) {
  const std::pair<const char*, const char*> cases[] = {
      {"QQ", "Invalid padding"},
      {"QQ=", "Invalid padding"},
      {"Q", "Invalid input length: 1"},
      {"AAAAA", "Invalid input length: 5"},
      {"QR==", "Invalid last symbol 82, offset 1."},
      {"QUJ=", "Invalid last symbol 74, offset 2."},
      {"A!AA", "Invalid symbol 33, offset 1."},
      {"AAAA\n", "Invalid symbol 10, offset 4."},
      {"====", "Invalid symbol 61, offset 0."},
      {"A===", "Invalid symbol 61, offset 1."},
      {"AA=A", "Invalid symbol 61, offset 2."},
      {"AA==AAAA", "Invalid symbol 61, offset 2."},
      {"AAAA====", "Invalid symbol 61, offset 4."},
      {"AA AA", "Invalid symbol 32, offset 2."},
  };
  std::vector<uint8_t> out;
  for (auto [input, text] : cases) {
    Status s = base64_decode(input, out);
    ASSERT_FALSE(s.ok()) << input;
    EXPECT_EQ(s.error(), text) << input;
  }
  ASSERT_TRUE(base64_decode("", out).ok());
  EXPECT_TRUE(out.empty());
  ASSERT_TRUE(base64_decode("QQ==", out).ok());
  EXPECT_EQ(out, std::vector<uint8_t>{'A'});
}

}  // namespace
}  // namespace nuvok
