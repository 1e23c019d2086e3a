// One buffer written whole, through whatever call writes for the caller.
//
// write_all(write, data) hands data to write(bytes, count), a call that gives how many bytes
// it took or -errno as write(2) does, as many times as it takes: 0 once every byte is taken,
// else -errno of the write that failed. A write cut short by a signal (-EINTR) is made again;
// one that takes nothing and says nothing is a full disk (-ENOSPC), as the run takes it: asked
// again it would take nothing for ever. Allocates nothing and raises nothing, so it is
// async-signal-safe wherever write is.
#pragma once

#include <cerrno>
#include <cstddef>
#include <string_view>

namespace veskar {

template <typename Write>
int write_all(Write&& write, std::string_view data) {
  while (!data.empty()) {
    const long n = static_cast<long>(write(data.data(), data.size()));
    if (n == -EINTR) continue;
    if (n < 0) return static_cast<int>(n);
    if (n == 0) return -ENOSPC;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace veskar
