// The value text of each kind of ColumnValue, appended to the result in place. These texts
// feed the result fingerprint, so every byte of them is fixed.
#pragma once

#include <string>

#include "measure/column_value.h"
#include "measure/result_checksum.h"

namespace rowprobe {

void renderValue(const ColumnValue& value, ResultChecksum& out);

// The same text as a string; for tests and one-off use.
std::string renderValue(const ColumnValue& value);

}  // namespace rowprobe
