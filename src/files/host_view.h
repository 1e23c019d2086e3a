// The view of the host that input names are looked up in, kept for the run; for the pieces of
// the files layer, not part of channels.h. Host calls: the drive table's (files/drives.h);
// never raises.
#pragma once

#include "files/files_state.h"

namespace veskar {

// The run's HostView (Files, files/files_state.h): the drive table and the directory listings
// that names are looked up in. Neither the working directory nor the mapping moves while the
// program runs, and the run keeps its database open from before the first listing to the end:
// so they are read when a file is opened while no channel is open, and kept while any channel
// stays open, rather than at every open. A new view stops the read-ahead first, since it looks
// at the old one, and lets the listings' directory go (files/held_directory.h).
HostView& current_host_view(Files& files);

}  // namespace veskar
