#include "files/host_view.h"

#include <algorithm>
#include <memory>

#include "files/channels.h"
#include "files/drives.h"
#include "files/host.h"

namespace veskar {

HostView& current_host_view(Files& files) {
  std::unique_ptr<HostView>& host_view = files.host_view;
  const auto& channels = files.channels;
  const bool any_open =
      std::any_of(channels.begin(), channels.end(), [](const auto& c) { return c != nullptr; });
  if (!host_view || !any_open) {
    files.read_ahead.stop();
    // A new view may place the listings elsewhere: their directory is had anew.
    files.listing_directory.release(files.host);
    host_view = std::make_unique<HostView>();
    host_view->drives = drives_from_host(files.host);
  }
  return *host_view;
}

}  // namespace veskar
