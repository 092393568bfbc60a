#include "context_menu/menu_targets.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/atomic_file.h"
#include "temp_dir.h"

namespace nuvok {
namespace {

using testing::slurp;
using testing::TempDir;

std::string golden() { return slurp(std::filesystem::path(NUVOK_TEST_DATA) / "two-devices.json"); }

std::vector<MenuDevice> sample() {
  return {{"DEVICE-A", "Office PC", {{12, "Photos", "C:\\Users\\me\\Photos"}, {7, "Docs", "D:\\Docs"}}},
          {"DEVICE-B", "Laptop", {}}};
}

// The reader's text for a `devices` value, or "" when it is accepted.
std::string read_error(const std::string& devices_json) {
  try {
    read_devices_argument(json::parse(devices_json));
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

TEST(MenuTargetsWriter, TwoDeviceSampleMatchesTheGoldenFileByteForByte) {
  std::string text = write_menu_device_list_json(sample());
  EXPECT_EQ(text.size(), 351u);
  EXPECT_EQ(text, golden());
  EXPECT_EQ(write_menu_device_list_json({}), "[]");
}

TEST(MenuTargetsWriter, EscapesOnlyQuoteBackslashAndControlBytes) {
  std::vector<MenuDevice> d{{"x", "n", {{-1, "a\"b\\c\td\x01/\xD8\xB5\x7F", "p"}}}};
  std::string text = write_menu_device_list_json(d);
  EXPECT_NE(text.find(R"("label": "a\"b\\c\td\u0001/)" "\xD8\xB5\x7F\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"id\": -1,"), std::string::npos);
  std::vector<MenuDevice> extremes{{"x", "n", {{INT64_MIN, "", ""}, {INT64_MAX, "", ""}}}};
  text = write_menu_device_list_json(extremes);
  EXPECT_NE(text.find("-9223372036854775808"), std::string::npos);
  EXPECT_NE(text.find("9223372036854775807"), std::string::npos);
}

TEST(MenuTargetsReader, AcceptsBothFormsInAnyMemberOrderAndRoundTrips) {
  auto devices = read_devices_argument(json::parse(R"([
    {"folders": [{"local_path": "C:\\Users\\me\\Photos", "label": "Photos", "id": 12, "extra": null},
                 [7, "Docs", "D:\\Docs"]],
     "online": true, "name": "Office PC", "id": "DEVICE-A"},
    ["DEVICE-B", "Laptop", []]])"));
  EXPECT_EQ(devices, sample());
  EXPECT_EQ(write_menu_device_list_json(devices), golden());
}

TEST(MenuTargetsReader, RefusalTexts) {
  struct Case {
    const char* input;
    const char* error;
  };
  const Case cases[] = {
      {"[]", ""},
      {"null", "invalid type: null, expected a sequence"},
      {R"({"a":1})", "invalid type: map, expected a sequence"},
      {R"(["x"])", "invalid type: string \"x\", expected struct MenuDevice"},
      {R"([{"id":"a","name":"n","folders":[5]}])", "invalid type: integer `5`, expected struct MenuFolder"},
      {R"([{"name":"n"}])", "missing field `id`"},
      {R"([{"ID":"a","name":"n","folders":[]}])", "missing field `id`"},
      {R"([{"id":"a","folders":[]}])", "missing field `name`"},
      {R"([{"id":"a","name":"n"}])", "missing field `folders`"},
      {R"([{"name":5,"folders":7}])", "invalid type: integer `7`, expected a sequence"},
      {R"([{"id":"a","name":null,"folders":[]}])", "invalid type: null, expected a string"},
      {R"([{"id":"a","name":"n","folders":[{"id":1,"label":null,"local_path":"p"}]}])",
       "invalid type: null, expected a string"},
      {R"([{"id":"a","name":"n","folders":[{"label":"l"}]}])", "missing field `id`"},
      {R"([{"id":"a","name":"n","folders":[{"id":1,"label":"l"}]}])", "missing field `local_path`"},
      {R"([["a","n",[[9223372036854775807,"l","p"],[-9223372036854775808,"l","p"]]]])", ""},
      {R"([["a","n",[[9223372036854775808,"l","p"]]]])",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"([["a","n",[[12.5,"l","p"]]]])", "invalid type: floating point `12.5`, expected i64"},
      {R"([["a","n",[["12","l","p"]]]])", "invalid type: string \"12\", expected i64"},
      {R"([["a","n",[[true,"l","p"]]]])", "invalid type: boolean `true`, expected i64"},
      {R"([[]])", "invalid length 0, expected struct MenuDevice with 3 elements"},
      {R"([["a"]])", "invalid length 1, expected struct MenuDevice with 3 elements"},
      {R"([["a","n"]])", "invalid length 2, expected struct MenuDevice with 3 elements"},
      {R"([["a","n",[],4]])", "invalid length 4, expected fewer elements in array"},
      {R"([["a","n",[[12,"Photos"]]]])", "invalid length 2, expected struct MenuFolder with 3 elements"},
      {R"([["a","n",[[12,"Photos","D:\\Docs",1]]]])", "invalid length 4, expected fewer elements in array"},
      // Array elements are converted before the length is judged.
      {R"([[1,"n"]])", "invalid type: integer `1`, expected a string"},
      // The first bad element ends the read.
      {R"([["a","n",[]], 3, ["b"]])", "invalid type: integer `3`, expected struct MenuDevice"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error(c.input), c.error) << c.input;
}

TEST(MenuTargetsFile, StrictParsingOfTheStoredText) {
  const std::string good = golden();
  EXPECT_TRUE(read_menu_targets_json(good).ok());
  EXPECT_TRUE(read_menu_targets_json(" \t\r\n" + good + " \r\n\t").ok());
  EXPECT_TRUE(read_menu_targets_json(R"([["a","n",[{"id":1,"label":"l","local_path":"p","x":{"y":[1]}}]]])").ok());
  const std::string invalid[] = {
      "",
      "  \n",
      "\xEF\xBB\xBF" + good,
      good + " []",
      good + ",",
      "{}",
      "\"x\"",
      R"([{"id":"a","id":"b","name":"n","folders":[]}])",
      R"([["a","n",[{"id":1,"label":"l","local_path":"p","label":"m"}]]])",
      R"([["a","n",[[1e3,"l","p"]]]])",
      R"([["a","n",[[-9223372036854775809,"l","p"]]]])",
      "[\"\xFF\",\"n\",[]]",
      "[\f]",
      "[[\"a\",\"n\",[]] // note",
  };
  for (const std::string& text : invalid) EXPECT_FALSE(read_menu_targets_json(text).ok()) << text;
  EXPECT_EQ(read_menu_targets_json(good)->size(), 2u);
}

TEST(MenuTargetsFile, PathCreatesThePrivateDataFolder) {
  TempDir tmp;
  auto path = menu_targets_path(tmp / "a/b/app");
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(*path, tmp / "a/b/app/menu-targets.json");
  struct stat st {};
  ASSERT_EQ(::stat((tmp / "a/b/app").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_FALSE(std::filesystem::exists(*path));
  EXPECT_EQ(menu_targets_path("").error(), "unknown path");
  testing::spit(tmp / "file", "x");
  EXPECT_EQ(menu_targets_path(tmp / "file").error(), "Not a directory (os error 20)");
}

TEST(AtomicFile, ReplacesWholeAndLeavesNoTemporaryFile) {
  TempDir tmp;
  auto path = tmp / "menu-targets.json";
  ASSERT_TRUE(write_file_atomically(path, std::string(5000, 'x')).ok());
  ASSERT_TRUE(write_file_atomically(path, "[]", 0600).ok());
  EXPECT_EQ(slurp(path), "[]");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path()), {}), 1);
  // A folder in the way: the rename fails and nothing is left behind.
  std::filesystem::create_directory(tmp / "dir");
  EXPECT_EQ(write_file_atomically(tmp / "dir", "x").error(), "Is a directory (os error 21)");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path()), {}), 2);
}

}  // namespace
}  // namespace nuvok
