// The parts of a host path that more than one program of the project takes apart: the
// directory that a file is replaced in, flushed in, or looked for in.
//
// directory_of gives the directory part of a host path, as the path spells it: "." for a bare
// name, "/" for a name at the root, else everything before the last "/". No host call; never
// raises, short of running out of memory.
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

}  // namespace veskar
