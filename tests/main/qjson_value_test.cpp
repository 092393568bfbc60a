// Arguments converted from the web channel's parsed values must read exactly as
// the same JSON text parsed directly would: same values and same number kinds,
// since argument errors name the kind ("integer", "floating point").
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "main/qjson_value.h"

namespace nuvok {
namespace {

std::string kinds(const json& j) {
  std::string out = j.type_name();
  if (j.is_number_unsigned()) out = "unsigned";
  if (j.is_number_integer() && !j.is_number_unsigned()) out = "signed";
  if (j.is_structured()) {
    out += "[";
    for (const auto& item : j.items()) out += item.key() + ":" + kinds(item.value()) + ",";
    out += "]";
  }
  return out;
}

// The texts are in the forms the page's JSON.stringify writes (exponents only
// from 1e21 up or for tiny fractions).
TEST(QJsonValueToJson, ReadsAsTheSameTextParsedDirectly) {
  const char* texts[] = {
      R"({"folderPath":"/home/u/Sync","offset":131072,"size":65536,"base64Data":"AAEC/w=="})",
      R"({"n":0,"neg":-1,"big":9007199254740993,"huge":10000000000000000000,"over":1e+21,"frac":12.5,"tiny":1e-7})",
      R"({"min":-9223372036854775808,"below":-10000000000000000000,"twoTo64":18446744073709552000})",
      R"({"flag":true,"off":false,"none":null,"list":[1,"two",[3.5,{"k":-4}]],"nested":{"a":{"b":[]}}})",
      R"({"text":"quotes \" and \\ and é and 😀 and \n"})",
      R"([1,2,3])",
      R"("just text")",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + text + "]");
    ASSERT_TRUE(doc.isArray());
    const json got = to_json(doc.array().at(0));
    const json want = json::parse(text);
    EXPECT_EQ(got, want);
    EXPECT_EQ(kinds(got), kinds(want));
  }
}

TEST(QJsonValueToJson, NullAndUndefinedAreNull) {
  EXPECT_TRUE(to_json(QJsonValue(QJsonValue::Null)).is_null());
  EXPECT_TRUE(to_json(QJsonValue(QJsonValue::Undefined)).is_null());
}

}  // namespace
}  // namespace nuvok
