/*
 * Hands out the run's one HostView, replacing it when none exists, no channel is open or the
 * Host's generation has moved on. A replacement destroys the old view, so a reference from an
 * earlier call must not outlive it.
 */
#include "files/host_view.h"

#include <algorithm>
#include <memory>

#include "files/channels.h"
#include "files/drives.h"
#include "files/host.h"

namespace veskar {

HostView& current_host_view() {
  std::unique_ptr<HostView>& host_view = files_state().host_view;
  const auto& channels = files_state().channels;
  const bool any_open =
      std::any_of(channels.begin(), channels.end(), [](const auto& c) { return c != nullptr; });
  if (!host_view || !any_open || host_view->host_generation != host_generation()) {
    stop_read_ahead();
    // A new view may place the listings elsewhere: their directory is had anew.
    HeldDirectory& held = files_state().listing_directory;
    // Only a directory held under the current generation goes back through host().
    if (held.holds() && held.generation() == host_generation()) {
      held.release(host());
    } else {
      held.drop();
    }
    host_view = std::make_unique<HostView>();
    host_view->host_generation = host_generation();
    host_view->drives = drives_from_host(host());
  }
  return *host_view;
}

}  // namespace veskar
