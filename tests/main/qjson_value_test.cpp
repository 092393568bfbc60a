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

// A reply reaches the page as the channel's JSON of the converted value; it
// must read as the reply's own JSON text did.
TEST(JsonToQJsonValue, ReachesThePageAsTheReplyTextDid) {
  const json replies[] = {
      json("QUJD/w=="),
      json::parse(R"({"id":"a/b.txt","size":150000,"hash":"ab12","deleted":false,"updatedAt":"2026-12-17T01:02:03Z"})"),
      json::array({json(-5), json(uint64_t{18446744073709551615u}), json(1.5), json(nullptr), json::array()}),
      json(std::string("bad \xff utf-8 \xc3 and fine é")),
      json(std::nan("")),
      json(true),
  };
  for (const json& reply : replies) {
    const std::string text = reply.dump(-1, ' ', false, json::error_handler_t::replace);
    SCOPED_TRACE(text);
    const QJsonDocument doc(QJsonArray{to_qjson(reply)});
    const json got = json::parse(doc.toJson(QJsonDocument::Compact).toStdString())[0];
    const json want = json::parse(text);
    // The page holds every number as a double.
    if (want.is_number()) {
      EXPECT_DOUBLE_EQ(got.get<double>(), want.get<double>());
    } else if (want.is_array() && !want.empty()) {
      ASSERT_EQ(got.size(), want.size());
      for (std::size_t i = 0; i < want.size(); i++) {
        if (want[i].is_number()) EXPECT_DOUBLE_EQ(got[i].get<double>(), want[i].get<double>());
        else EXPECT_EQ(got[i], want[i]);
      }
    } else {
      EXPECT_EQ(got, want);
    }
  }
}

TEST(QJsonValueToJson, NullAndUndefinedAreNull) {
  EXPECT_TRUE(to_json(QJsonValue(QJsonValue::Null)).is_null());
  EXPECT_TRUE(to_json(QJsonValue(QJsonValue::Undefined)).is_null());
}

}  // namespace
}  // namespace nuvok
