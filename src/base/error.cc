/*
 * Both overloads throw Error by value, the first with a default context.
 */
#include "base/error.h"

#include <utility>

namespace veskar {

void raise(ErrorCode code) {
  throw Error{code, {}};
}

void raise(ErrorCode code, ErrorContext context) {
  throw Error{code, std::move(context)};
}

}  // namespace veskar
