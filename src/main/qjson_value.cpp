#include "main/qjson_value.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QVariant>
#include <cmath>

namespace nuvok {
namespace {

json number_to_json(const QJsonValue& value) {
  // Qt keeps integers written without fraction or exponent as 64-bit integers;
  // like a JSON text, a non-negative integer is unsigned and a negative one signed.
  const QVariant v = value.toVariant();
  if (v.typeId() == QMetaType::LongLong) {
    const qlonglong n = v.toLongLong();
    return n >= 0 ? json(static_cast<uint64_t>(n)) : json(static_cast<int64_t>(n));
  }
  const double d = value.toDouble();
  if (std::isfinite(d) && d == std::trunc(d)) {
    constexpr double two63 = 9223372036854775808.0;
    if (d >= 0 && d < 2 * two63) return json(static_cast<uint64_t>(d));
    if (d < 0 && d >= -two63) return json(static_cast<int64_t>(d));
  }
  return json(d);
}

}  // namespace

json to_json(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
      return json(nullptr);
    case QJsonValue::Bool:
      return json(value.toBool());
    case QJsonValue::Double:
      return number_to_json(value);
    case QJsonValue::String:
      return json(value.toString().toStdString());
    case QJsonValue::Array: {
      json out = json::array();
      const QJsonArray array = value.toArray();
      for (const QJsonValue& item : array) out.push_back(to_json(item));
      return out;
    }
    case QJsonValue::Object: {
      json out = json::object();
      const QJsonObject object = value.toObject();
      for (auto it = object.begin(); it != object.end(); ++it) out[it.key().toStdString()] = to_json(it.value());
      return out;
    }
  }
  return json(nullptr);
}

}  // namespace nuvok
