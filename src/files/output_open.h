// Opening a device's channel, and an output file's as its plan says; for the channel table
// (channels.cc), not part of channels.h.
//
// open_device opens a device word's channel in any mode it accepts. open_output_file acts on
// the output plan of a file name (files/output_plan.h): a FIFO or a character device is written
// as a stream, a regular file through a replacement (files/replacement.h), and through a spill
// file copied over it at the commit (files/in_place.h) where it cannot be replaced. Every
// failure raises the open's error, after giving back what the open had taken: descriptors,
// temporary files. Each gives the channel it made, which the channel table installs.
#pragma once

#include <memory>

#include "files/channel.h"
#include "files/devices.h"
#include "files/output_plan.h"

namespace veskar {

// A device word's channel. The host nodes are opened without waiting (a serial port without
// carrier must not hang the open) and then switched back to waiting transfers. The line
// discipline of a terminal is left as the user has it, even where it changes bytes (a port
// that must move them unchanged is set raw beforehand): a terminal left in raw mode by a
// stopped run would be worse than none.
std::unique_ptr<FileChannel> open_device(Files& files, const Device& d, const Bytes& given,
                                         Mode mode, int record_length);

// An output file's open, as its plan says; channel is the one it is opened on, whose slot a
// replacement's temporary file takes (files/replacement.h).
std::unique_ptr<FileChannel> open_output_file(Files& files, int channel, const OutputPlan& plan,
                                              const Names& names);

}  // namespace veskar
