// Command arguments arrive from the page as Qt JSON values (the web channel has
// already parsed its message); this turns them into the commands' own JSON
// without printing and parsing the text a second time.
#pragma once

#include <QJsonValue>

#include "common/json_args.h"

namespace nuvok {

// Numbers keep the kind a JSON text of the same value would have given:
// integral values that fit 64 bits are integers (unsigned above the signed
// range), everything else floating point.
json to_json(const QJsonValue& value);

}  // namespace nuvok
