#include "common/json_args.h"

#include <gtest/gtest.h>

namespace nuvok {
namespace {

std::string refusal(const std::function<void(const ArgReader&)>& read, const char* payload_json,
                    const char* command = "cmd") {
  Payload p = Payload::from_json(json::parse(payload_json));
  ArgReader r(command, p);
  try {
    read(r);
  } catch (const ArgError& e) {
    return e.what();
  }
  return "<accepted>";
}

struct Case {
  const char* name;
  std::function<void(const ArgReader&)> read;
  const char* payload;
  const char* expected;
};

TEST(ArgReader, RefusesEachKindWithTheReadersText) {
  const Case cases[] = {
      {"missing", [](auto& r) { r.text("folderPath"); }, R"({})",
       "invalid args `folderPath` for command `cmd`: command cmd missing required key folderPath"},
      {"bool as text", [](auto& r) { r.boolean("enabled"); }, R"({"enabled":"true"})",
       "invalid args `enabled` for command `cmd`: invalid type: string \"true\", expected a boolean"},
      {"bool null", [](auto& r) { r.boolean("enabled"); }, R"({"enabled":null})",
       "invalid args `enabled` for command `cmd`: invalid type: null, expected a boolean"},
      {"u32 over range", [](auto& r) { r.u32("count"); }, R"({"count":4294967296})",
       "invalid args `count` for command `cmd`: invalid value: integer `4294967296`, expected u32"},
      {"u32 negative", [](auto& r) { r.u32("count"); }, R"({"count":-1})",
       "invalid args `count` for command `cmd`: invalid value: integer `-1`, expected u32"},
      {"u32 fraction", [](auto& r) { r.u32("count"); }, R"({"count":1.5})",
       "invalid args `count` for command `cmd`: invalid type: floating point `1.5`, expected u32"},
      {"u64 whole float", [](auto& r) { r.u64("offset"); }, R"({"offset":12.0})",
       "invalid args `offset` for command `cmd`: invalid type: floating point `12.0`, expected u64"},
      {"u64 exponent", [](auto& r) { r.u64("offset"); }, R"({"offset":1e3})",
       "invalid args `offset` for command `cmd`: invalid type: floating point `1000.0`, expected u64"},
      {"text as number", [](auto& r) { r.text("relativePath"); }, R"({"relativePath":7})",
       "invalid args `relativePath` for command `cmd`: invalid type: integer `7`, expected a string"},
      {"text as map", [](auto& r) { r.text("relativePath"); }, R"({"relativePath":{}})",
       "invalid args `relativePath` for command `cmd`: invalid type: map, expected a string"},
      {"list not array", [](auto& r) { r.text_list("sources"); }, R"({"sources":"a"})",
       "invalid args `sources` for command `cmd`: invalid type: string \"a\", expected a sequence"},
      {"list item", [](auto& r) { r.text_list("sources"); }, R"({"sources":["a",false]})",
       "invalid args `sources` for command `cmd`: invalid type: boolean `false`, expected a string"},
      {"optional wrong type", [](auto& r) { r.opt_boolean("includeTrash"); }, R"({"includeTrash":"true"})",
       "invalid args `includeTrash` for command `cmd`: invalid type: string \"true\", expected a boolean"},
      {"optional number as text", [](auto& r) { r.opt_number("x"); }, R"({"x":"1"})",
       "invalid args `x` for command `cmd`: invalid type: string \"1\", expected f64"},
      {"escaped text", [](auto& r) { r.boolean("b"); }, R"({"b":"a\"b\\c\n"})",
       "invalid args `b` for command `cmd`: invalid type: string \"a\\\"b\\\\c\\n\", expected a boolean"},
      {"payload not an object", [](auto& r) { r.text("k"); }, R"([1])",
       "invalid args `k` for command `cmd`: command cmd missing required key k"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.read, c.payload), c.expected) << c.name;
}

TEST(ArgReader, OptionalKeysAbsentOrNullAreNone) {
  Payload p = Payload::from_json(json::parse(R"({"eventType":"wheel","x":null,"extra":[1,2]})"));
  ArgReader r("simulate_input", p);
  EXPECT_EQ(r.text("eventType"), "wheel");
  EXPECT_EQ(r.opt_number("x"), std::nullopt);
  EXPECT_EQ(r.opt_number("y"), std::nullopt);
  EXPECT_EQ(r.opt_text("button"), std::nullopt);
  EXPECT_EQ(r.opt_boolean("includeTrash"), std::nullopt);
}

TEST(ArgReader, AcceptsValuesAtTheEdgesOfTheirRanges) {
  Payload p = Payload::from_json(
      json::parse(R"({"a":4294967295,"b":18446744073709551615,"c":0,"n":-2.5,"i":3,"l":[],"t":""})"));
  ArgReader r("cmd", p);
  EXPECT_EQ(r.u32("a"), 4294967295u);
  EXPECT_EQ(r.u64("b"), 18446744073709551615ull);
  EXPECT_EQ(r.u32("c"), 0u);
  EXPECT_EQ(r.opt_number("n"), -2.5);
  EXPECT_EQ(r.opt_number("i"), 3.0);
  EXPECT_TRUE(r.text_list("l").empty());
  EXPECT_EQ(r.text("t"), "");
}

TEST(ArgReader, SignedIntegersInRangeAreAcceptedForUnsignedKinds) {
  // Values built in code are signed integers, unlike parsed non-negative ones.
  Payload p = Payload::from_json(json{{"offset", 0}, {"count", 7}, {"neg", -3}});
  ArgReader r("cmd", p);
  EXPECT_EQ(r.u64("offset"), 0u);
  EXPECT_EQ(r.u32("count"), 7u);
  EXPECT_THROW(r.u32("neg"), ArgError);
}

TEST(ArgReader, KeysAreCaseSensitive) {
  Payload p = Payload::from_json(json::parse(R"({"FolderPath":"/x"})"));
  ArgReader r("get_files", p);
  EXPECT_THROW(r.text("folderPath"), ArgError);
}

TEST(ArgReader, BytesPayloadFailsTheFirstKeyRead) {
  Payload p = Payload::bytes();
  ArgReader r("write_clipboard", p);
  try {
    r.text("text");
    FAIL();
  } catch (const ArgError& e) {
    EXPECT_STREQ(e.what(),
                 "invalid args `text` for command `write_clipboard`: command write_clipboard expected a value for "
                 "key text but the IPC call used a bytes payload");
  }
  EXPECT_THROW(r.opt_text("code"), ArgError);
}

TEST(ArgReader, SignedReaderRangeText) {
  EXPECT_EQ(read_i64(json::parse("-9223372036854775808")), INT64_MIN);
  try {
    read_i64(json::parse("9223372036854775808"));
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "invalid value: integer `9223372036854775808`, expected i64");
  }
  try {
    read_i64(json::parse("12.5"));
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "invalid type: floating point `12.5`, expected i64");
  }
}

}  // namespace
}  // namespace nuvok
