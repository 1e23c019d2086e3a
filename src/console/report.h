// The error report: the line that the error stop writes for a raised error.
//
// CR LF, the error's text (console/messages.h), " in ", "module ", the module name VESKAR10,
// " at address ", the location of the failing step as segment:offset in four upper-case hex
// digits each (run/error.h), CR LF. The same step always gives the same location.
#pragma once

#include <cstdint>

#include "run/error.h"
#include "text/bytes.h"

namespace veskar {

// The name under which the program's own code is known in every report.
constexpr char kModuleName[] = "VESKAR10";

// "1A3F:0060" for the step at offset 0x0060.
Bytes step_location(Step step);

Bytes error_report(std::uint16_t number, Step step);

}  // namespace veskar
