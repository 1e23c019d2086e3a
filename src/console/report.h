// The error report: the line that the error stop writes for a raised error.
//
// CR LF, the error's text (base/messages.h), " in ", "module ", the module name VESKAR10,
// " at address ", the location of the failing step as segment:offset in four upper-case hex
// digits each, CR LF. Which location belongs to which step is the run's knowledge.
#pragma once

#include <cstdint>

#include "text/bytes.h"

namespace veskar {

// The name under which the program's own code is known in every report.
constexpr char kModuleName[] = "VESKAR10";

// A place in the program's code, as the report prints it.
struct CodeLocation {
  std::uint16_t segment;
  std::uint16_t offset;
};

// "1A3F:0060" for segment 0x1A3F, offset 0x0060.
Bytes location_text(CodeLocation location);

Bytes error_report(int number, CodeLocation location);

}  // namespace veskar
