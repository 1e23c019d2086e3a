// Numbers through a picture such as "###,###,###,###".
//
// The field starts at the first '#' and runs over every '#' and ',' that follows; its width W
// counts both, and any ',' turns on grouping by thousands. A value that fits gives exactly W
// bytes, right-aligned; one that does not gives "%" and its digits (the short overflow form,
// up to W + 5 bytes) or "%", a sign or blank, W - 1 digits and "E+" with the exponent (the
// exponential form). Halves round away from zero. Error 5 "Illegal function call" for an empty
// picture, one with no field, or a field of 25 or more positions. Exact on every platform:
// the digits come from integer arithmetic only.
#pragma once

#include "text/bytes.h"

namespace veskar {

Bytes pictured_number(const Bytes& picture, float value);
Bytes pictured_number(const Bytes& picture, double value);

}  // namespace veskar
