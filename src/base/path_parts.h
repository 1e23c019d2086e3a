// The parts of a host path that more than one program of the project takes apart: the
// directory that a file is replaced in, flushed in, or looked for in, and the name in it.
//
// directory_of gives the directory part of a host path, as the path spells it: "." for a bare
// name, "/" for a name at the root, else everything before the last "/". last_component gives
// what follows the last "/", or the whole path where it has none: empty for a path that ends
// in "/". No host call; neither raises, short of running out of memory.
#pragma once

#include <string>
#include <string_view>

namespace veskar {

inline std::string directory_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

inline std::string last_component(std::string_view path) {
  return std::string(path.substr(path.rfind('/') + 1));  // npos + 1 is 0: the whole path
}

}  // namespace veskar
