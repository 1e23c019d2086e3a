// What the host shows, at an error stop, beyond the error's own context, for the few hints
// that name it (run/diagnostic.h's HostHints): who owns the directory that the bulletin could
// not be made in, and with what mode; where a VESKAR.CFG lies near the directory that it was
// looked for in. look_for_hints looks only for an error whose hint uses it, with a few host
// calls (stat, list_directory) through the Host it is given, bounded, and never fails: a look
// that the host refuses, or that finds no memory, leaves its part of the hints empty. Never
// raises.
#pragma once

#include "base/error.h"
#include "files/host.h"
#include "run/diagnostic.h"

namespace veskar {

// The entries looked at below the directory that VESKAR.CFG was looked for in, and the
// subdirectories of them listed, at most: a working directory of many files or subdirectories
// (a home, a board's file area) is not searched whole at the stop, and the board's own
// directory is usually one of the few there.
constexpr int kConfigEntriesLooked = 256;
constexpr int kConfigSubdirectoriesLooked = 32;

// Fills facts.host for the error; the user names are the process layer's to add
// (run/process.cc), since only it knows the user that the run runs as.
void look_for_hints(Host& host, const Error& error, StopFacts& facts);

}  // namespace veskar
