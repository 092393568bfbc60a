#include "main/asset_store.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

namespace nuvok {
namespace {

std::string compress(const std::string& plain) {
  size_t size = BrotliEncoderMaxCompressedSize(plain.size()) + 16;
  std::string out(size, '\0');
  EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, plain.size(),
                                    reinterpret_cast<const uint8_t*>(plain.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

TEST(AssetStore, DecompressesByExactKey) {
  const std::string html = "<!doctype html><div id=root></div>";
  const std::string packed = compress(html);
  const std::string broken = packed.substr(0, packed.size() / 2);
  const AssetEntry entries[] = {
      {"/index.html", reinterpret_cast<const unsigned char*>(packed.data()), packed.size(), html.size()},
      {"/broken.js", reinterpret_cast<const unsigned char*>(broken.data()), broken.size(), html.size()},
  };
  AssetStore store(entries, 2);
  EXPECT_EQ(store.read("/index.html"), html);
  EXPECT_EQ(store.read("/INDEX.html"), std::nullopt);
  EXPECT_EQ(store.read("index.html"), std::nullopt);
  EXPECT_EQ(store.read("/broken.js"), std::nullopt);
}

TEST(AssetStore, EmbeddedStoreHoldsTheBuiltPage) {
  AssetStore store = AssetStore::embedded();
  auto html = store.read("/index.html");
  ASSERT_TRUE(html.has_value());
  EXPECT_NE(html->find("<div id=\"root\"></div>"), std::string::npos);
  // Every script and style the page names is in the store.
  for (const auto& key : store.keys()) EXPECT_TRUE(store.read(key).has_value()) << key;
  std::size_t pos = 0;
  while ((pos = html->find("./assets/", pos)) != std::string::npos) {
    std::size_t end = html->find('"', pos);
    EXPECT_TRUE(store.find(html->substr(pos + 1, end - pos - 1))) << html->substr(pos, end - pos);
    pos = end;
  }
}

TEST(MimeTypes, ByExtension) {
  EXPECT_EQ(mime_type_for("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(mime_type_for("/assets/index-abc.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(mime_type_for("/manifest.webmanifest"), "application/manifest+json");
  EXPECT_EQ(mime_type_for("/logo.png"), "image/png");
  EXPECT_EQ(mime_type_for("/x.unknown"), "application/octet-stream");
}

}  // namespace
}  // namespace nuvok
