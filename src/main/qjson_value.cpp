#include "main/qjson_value.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QVariant>
#include <cmath>
#include <limits>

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

QString to_qstring(const std::string& text) {
  bool ascii = true;
  for (unsigned char c : text) {
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
  // Replacement of invalid UTF-8 exactly as the reply's JSON text did it.
  const std::string clean = json::parse(json(text).dump(-1, ' ', false, json::error_handler_t::replace)).get<std::string>();
  return QString::fromStdString(clean);
}

}  // namespace

QJsonValue to_qjson(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
    case json::value_t::discarded:
    case json::value_t::binary:
      return QJsonValue(QJsonValue::Null);
    case json::value_t::boolean:
      return QJsonValue(value.get<bool>());
    case json::value_t::number_integer:
      return QJsonValue(static_cast<qint64>(value.get<int64_t>()));
    case json::value_t::number_unsigned: {
      const uint64_t n = value.get<uint64_t>();
      if (n <= static_cast<uint64_t>(std::numeric_limits<qint64>::max())) return QJsonValue(static_cast<qint64>(n));
      return QJsonValue(static_cast<double>(n));
    }
    case json::value_t::number_float: {
      const double d = value.get<double>();
      // A JSON text has no NaN or infinity: they were written as null.
      return std::isfinite(d) ? QJsonValue(d) : QJsonValue(QJsonValue::Null);
    }
    case json::value_t::string:
      return QJsonValue(to_qstring(value.get_ref<const std::string&>()));
    case json::value_t::array: {
      QJsonArray out;
      for (const json& item : value) out.append(to_qjson(item));
      return out;
    }
    case json::value_t::object: {
      QJsonObject out;
      for (const auto& [key, item] : value.items()) out.insert(to_qstring(key), to_qjson(item));
      return out;
    }
  }
  return QJsonValue(QJsonValue::Null);
}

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
