// Where veskar-check's preview of the bulletin goes: a file of the operator's, never one of
// the board's, and only a regular file or a new one. Everything goes through the Host
// (files/host.h); write_preview's must be one that writes, not the check's read-only one.
// Nothing here raises.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "check/board_check.h"
#include "files/host.h"
#include "text/bytes.h"

namespace veskar {

// Why path is no place for a preview, when it names one of the board's files (board_check.h's
// BoardFile: VESKAR.CFG, FAREA.DAT, a listing, the bulletin), told by device and inode after
// links ("this is FAREA.DAT"), or by its directory's and its name, which the run looks up
// whatever its letter case (files/directory_cache.h): a name that spells the bulletin's but
// for case is one that the run would take for the bulletin, there or not. Nothing when it is
// none of them.
std::optional<std::string> preview_target_refusal(Host& host, const std::string& path,
                                                  const std::vector<BoardFile>& board_files);

// What stands at path when that is not a regular file ("a FIFO", "a symbolic link",
// base/atomic_file.h's kind_of_file), or nothing: a device, a FIFO, a directory or a link is
// never replaced by a preview.
std::optional<std::string> preview_kind_refusal(Host& host, const std::string& path);

// Replaces the regular file at path, or makes it, through the writer of a replaced file
// (base/atomic_file.h), keeping the old file's mode and owner: path holds the old file or the
// whole preview and nothing between; signals that end the process are held from the new file's
// creation to its rename or removal, so that none is left behind. A failure removes the new file
// and gives -errno, with what failed in *failed_call; what is not a regular file by the rename
// is kTargetNotRegular, and left as it is.
int write_preview(Host& host, const std::string& path, const Bytes& bytes,
                  std::string* failed_call);

}  // namespace veskar
