// Command arguments arrive from the page as Qt JSON values (the web channel has
// already parsed its message) and replies leave as such values; this converts
// between them and the commands' own JSON without printing and parsing a
// second JSON text inside the channel's.
#pragma once

#include <QJsonValue>

#include "common/json_args.h"

namespace nuvok {

// Numbers keep the kind a JSON text of the same value would have given:
// integral values that fit 64 bits are integers (unsigned above the signed
// range), everything else floating point.
json to_json(const QJsonValue& value);

// The way back, for replies: the same value the page would get from parsing
// the reply's JSON text (invalid UTF-8 replaced as that text replaced it).
QJsonValue to_qjson(const json& value);

}  // namespace nuvok
