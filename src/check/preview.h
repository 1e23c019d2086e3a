// Where veskar-check's preview of the bulletin goes: a file of the operator's, never one of
// the board's.
//
// preview_target_refusal tells whether a path names one of the board's files (board_check.h's
// BoardFile: VESKAR.CFG, FAREA.DAT, a listing, the bulletin), told by device and inode after
// links, or, for a path that does not exist, by its directory's and its name; it gives which
// one, or nothing. write_preview replaces the file at path atomically: the bytes go into a new
// file beside it, which is flushed (fsync) and closed, checked, then renamed over path, and
// the directory flushed, so that path holds the old file or the whole preview and nothing
// between; signals that end the process are held from the new file's creation to its rename
// or removal, so that none is left behind. A failure removes the new file and gives -errno
// with the call that failed in *failed_call. Everything through the Host (files/host.h); it
// must be one that writes, not the check's read-only one. Never raises.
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

int write_preview(Host& host, const std::string& path, const Bytes& bytes,
                  std::string* failed_call);

// Every byte to the descriptor, as many writes as it takes. 0, or -errno.
int write_all_to(Host& host, int fd, const Bytes& bytes);

}  // namespace veskar
