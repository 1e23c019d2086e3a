// Where veskar-check's preview of the bulletin goes: a file of the operator's, never one of
// the board's, and only a regular file or a new one.
//
// preview_target_refusal tells whether a path names one of the board's files (board_check.h's
// BoardFile: VESKAR.CFG, FAREA.DAT, a listing, the bulletin), told by device and inode after
// links, or, for a path that does not exist, by its directory's and its name; it gives which
// one, or nothing. preview_kind_refusal gives what stands at the path when that is not a
// regular file ("a FIFO", "a symbolic link", base/atomic_file.h's kind_of_file), or nothing:
// a device, a FIFO, a directory or a link is never replaced by a preview. write_preview
// replaces the regular file at path, or makes it, through the writer of a replaced file
// (base/atomic_file.h), keeping the old file's mode and owner: path holds the old file or the
// whole preview and nothing between; signals that end the process are held from the new
// file's creation to its rename or removal, so that none is left behind. A failure removes the
// new file and gives -errno, with what failed in *failed_call; what is no longer a regular
// file by the rename is kTargetNotRegular, and left as it is. Everything through the Host
// (files/host.h); it must be one that writes, not the check's read-only one. Never raises.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "check/board_check.h"
#include "files/host.h"
#include "text/bytes.h"

namespace veskar {

std::optional<std::string> preview_target_refusal(Host& host, const std::string& path,
                                                  const std::vector<BoardFile>& board_files);

std::optional<std::string> preview_kind_refusal(Host& host, const std::string& path);

int write_preview(Host& host, const std::string& path, const Bytes& bytes,
                  std::string* failed_call);

}  // namespace veskar
