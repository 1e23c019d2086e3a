#include "files/channels.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "base/error.h"
#include "files/drives.h"
#include "files/host.h"
#include "files/names.h"
#include "files/outcomes.h"

namespace veskar {

namespace {

constexpr int kFirstChannel = 1;
constexpr int kLastChannel = 255;  // channel numbers 1 to 255 are valid

constexpr int kTextBufferSize = 512;           // input and output move blocks of 512 bytes
constexpr int kDefaultRecordsLength = 128;     // a records open without a length
constexpr int kCharacterDeviceBufferSize = 1;  // a character device moves byte by byte
constexpr std::size_t kLongestLine = 32766;    // the last chunk of a line is joined with one
                                               // byte more, so 32767 bytes cannot be read

constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kNul = 0;
constexpr std::uint8_t kEndOfData = 26;  // Ctrl-Z ends the data of a text file
constexpr int kNoByte = -1;

// A link that leads to a link more often than this is a loop, as the host itself counts.
constexpr int kMostLinksFollowed = 40;
// How many names a temporary file tries before the directory counts as refusing one.
constexpr int kTemporaryNameTries = 100;

// Host paths of the unfinished replacements, ready for a signal handler: set before the
// temporary file is created, cleared once it has been renamed or removed. Linux host paths
// are at most PATH_MAX (4096) bytes with their NUL.
constexpr std::size_t kMostHostPath = 4096;
char temporary_paths[kLastChannel + 1][kMostHostPath];
volatile std::sig_atomic_t temporary_path_set[kLastChannel + 1];

struct FileChannel {
  Mode mode = Mode::kInput;
  int handle = -1;
  DeviceWord device = DeviceWord::kNone;
  bool data_remains = true;
  bool character_device = false;
  bool cut_pending = false;
  bool owns_handle = true;  // standard input and output stay open after the close
  bool writes = false;      // output, or a device in records mode that behaves as output
  int buffer_size = kTextBufferSize;
  int record_length = kDefaultRecordsLength;
  std::int32_t fill = 0;
  int index = 0;
  std::unique_ptr<std::uint8_t[]> buffer;
  Bytes resolved_name;
  // A replacement: the bytes go to temporary_path, which the commit renames over target_path.
  bool replacing = false;
  std::string temporary_path;
  std::string target_path;
  std::string directory_path;
};

std::array<std::unique_ptr<FileChannel>, kLastChannel + 1> channels;
unsigned temporary_counter = 0;

bool valid_channel(int channel) {
  return channel >= kFirstChannel && channel <= kLastChannel;
}

FileChannel& open_channel_or_raise(int channel) {
  if (!valid_channel(channel) || !channels[channel]) raise(ErrorCode::kBadFileNameOrNumber);
  return *channels[channel];
}

void set_signal_path(int channel, const std::string& path) {
  std::memcpy(temporary_paths[channel], path.c_str(), path.size() + 1);
  // The path is complete before a signal handler can see it marked.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  temporary_path_set[channel] = 1;
}

void clear_signal_path(int channel) {
  temporary_path_set[channel] = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  temporary_paths[channel][0] = '\0';
}

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string last_component(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The error of a failed call at the open, by the class of its errno and the mode's column.
// A missing file's class is told apart from a missing directory by looking at the directory.
Failure open_failure(int error, const std::string& path) {
  Failure failure = classify_errno(error);
  if (failure == Failure::kFileNotFound) {
    HostStat st;
    if (host().stat(directory_of(path), &st) != 0 || !S_ISDIR(st.mode))
      failure = Failure::kPathNotFound;
  }
  return failure;
}

[[noreturn]] void raise_open_failure(Failure failure, Mode mode) {
  if (is_device_condition(failure)) raise(condition_error(failure, false));
  switch (failure) {
    case Failure::kPathNotFound:
      raise(ErrorCode::kPathNotFound);
    case Failure::kFileNotFound:
      raise(ErrorCode::kFileNotFound);  // "File not found": input, or the second open after a
                                        // creation
    case Failure::kSharingViolation:
      raise(ErrorCode::kPermissionDenied);
    case Failure::kAccessDenied:
      raise(ErrorCode::kPathFileAccessError);
    default:
      raise(mode == Mode::kInput    ? ErrorCode::kFileNotFound
            : mode == Mode::kOutput ? ErrorCode::kTooManyFiles
                                    : ErrorCode::kPathFileAccessError);
  }
}

// Gives the descriptor back when the open cannot finish.
struct HandleGuard {
  int fd;
  bool owned;
  ~HandleGuard() {
    if (fd >= 0 && owned) host().close(fd);
  }
  int release() {
    const int r = fd;
    fd = -1;
    return r;
  }
};

// The channel holds its FileChannel from here on.
void install(int channel, std::unique_ptr<FileChannel> taken) {
  channels[channel] = std::move(taken);
}

std::unique_ptr<FileChannel> new_channel(Mode mode, int buffer_size) {
  try {
    auto c = std::make_unique<FileChannel>();
    c->mode = mode;
    c->buffer_size = buffer_size;
    c->buffer = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(buffer_size));
    return c;
  } catch (const std::bad_alloc&) {
    raise(ErrorCode::kOutOfMemory);
  }
}

// --- Writing ---------------------------------------------------------------------------------

// Frees an output channel that will not be committed: its handle is closed and its temporary
// file removed, so that the old target stays as it was.
void free_uncommitted(int channel) {
  std::unique_ptr<FileChannel> c = std::move(channels[channel]);
  if (c->owns_handle && c->handle >= 0) host().close(c->handle);
  if (c->replacing) {
    host().unlink(c->temporary_path);
    clear_signal_path(channel);
  }
}

// Writes out the waiting bytes. A full disk frees the channel at once; at a close
// (free_on_failure) every other failure frees it too, before its error is raised.
void write_out(int channel, bool free_on_failure = false) {
  FileChannel& c = *channels[channel];
  const bool device = c.character_device;
  const auto fail = [&](ErrorCode error, bool free_it) {
    if (free_it) free_uncommitted(channel);
    raise(error);
  };
  if (c.cut_pending) {
    // An existing file written in place keeps its old bytes until here. A cut that failed
    // stays pending: the next write-out must not put new bytes over the start of the old ones.
    const int r = host().ftruncate(c.handle, 0);
    if (r < 0) fail(transfer_error(-r, device), free_on_failure);
    c.cut_pending = false;
  }
  if (c.index == 0) return;
  const auto asked = static_cast<std::size_t>(c.index);
  const long written = host().write(c.handle, c.buffer.get(), asked);
  const bool disk_full =
      written >= 0 ? static_cast<std::size_t>(written) < asked
                   : !device && classify_errno(static_cast<int>(-written)) == Failure::kNoSpace;
  // The disk is full: the file is closed and its channel freed at once, before the error.
  if (disk_full) fail(device ? ErrorCode::kDeviceIoError : ErrorCode::kDiskFull, true);
  if (written < 0) fail(transfer_error(static_cast<int>(-written), device), free_on_failure);
  c.index = 0;
}

void put_byte(int channel, std::uint8_t byte) {
  FileChannel& c = *channels[channel];
  if (c.character_device && byte == kEndOfData) return;  // never written to a device
  if (c.index == c.buffer_size) write_out(channel);
  FileChannel& after = *channels[channel];  // write_out frees nothing when it returns
  after.buffer[static_cast<std::size_t>(after.index++)] = byte;
}

Bytes line_end(DeviceWord device) {
  switch (device) {
    case DeviceWord::kNone:
    case DeviceWord::kCons:
    case DeviceWord::kLpt1:
    case DeviceWord::kLpt2:
    case DeviceWord::kLpt3:
      return "\r\n";
    case DeviceWord::kScrn:
    case DeviceWord::kCom1:
    case DeviceWord::kCom2:
      return "\r";
    default:
      return "";
  }
}

// --- Closing ---------------------------------------------------------------------------------

// Flushes, renames over the target and flushes the directory. Any failure removes the
// temporary file first, so the old target is left as it was.
void commit_replacement(int channel) {
  FileChannel& c = *channels[channel];
  int r = host().fsync(c.handle);
  if (r < 0) {
    const ErrorCode error = transfer_error(-r, false);
    free_uncommitted(channel);
    raise(error);
  }
  const int fd = c.handle;
  c.handle = -1;
  r = host().close(fd);
  if (r < 0) {
    const ErrorCode error = transfer_error(-r, false);
    free_uncommitted(channel);
    raise(error);
  }
  r = host().rename(c.temporary_path, c.target_path);
  if (r < 0) {
    const ErrorCode error = transfer_error(-r, false);
    free_uncommitted(channel);
    raise(error);
  }
  const std::string directory = c.directory_path;
  clear_signal_path(channel);
  channels[channel].reset();
  // The rename is only on disk once the directory is.
  const int dir = host().open(directory, O_RDONLY | O_DIRECTORY, 0);
  if (dir < 0) raise(transfer_error(-dir, false));
  r = host().fsync(dir);
  const int closed = host().close(dir);
  // A file system that cannot flush a directory says EINVAL: there is nothing more to do.
  if (r < 0 && r != -EINVAL) raise(transfer_error(-r, false));
  if (closed < 0) raise(transfer_error(-closed, false));
}

// Closes one open channel. With commit, an output channel is written out and a replacement
// committed; without, a replacement is abandoned. Either way the channel is free afterwards,
// also when an error is raised.
void close_one(int channel, bool commit) {
  FileChannel& c = *channels[channel];
  if (c.replacing && !commit) {
    free_uncommitted(channel);
    return;
  }
  // A failing channel is freed before its error goes on to the error stop.
  if (c.writes) write_out(channel, true);
  if (channels[channel]->replacing) {
    commit_replacement(channel);
    return;
  }
  std::unique_ptr<FileChannel> freed = std::move(channels[channel]);
  if (freed->owns_handle) {
    const int r = host().close(freed->handle);
    if (r < 0) raise(transfer_error(-r, freed->character_device));
  }
}

// --- Opening ---------------------------------------------------------------------------------

// A device word's channel. The host nodes are opened without waiting (a serial port without
// carrier must not hang the open) and then switched back to waiting transfers. The line
// discipline of a terminal is left as the user has it, even where it changes bytes (a port
// that must move them unchanged is set raw beforehand): a terminal left in raw mode by a
// stopped run would be worse than none.
void open_device(const NameClass& name, const Bytes& given, int channel, Mode mode,
                 int record_length) {
  const DeviceWord d = name.device;
  if (d == DeviceWord::kPipe)
    raise(ErrorCode::kDeviceUnavailable);  // "Device unavailable": there is no pipe here
  const bool accepts_input =
      d == DeviceWord::kKybd || d == DeviceWord::kCom1 || d == DeviceWord::kCom2;
  const bool accepts_output = d != DeviceWord::kKybd;
  const bool accepts_records = d == DeviceWord::kScrn || d == DeviceWord::kCom1 ||
                               d == DeviceWord::kCom2 || d == DeviceWord::kLpt1 ||
                               d == DeviceWord::kLpt2 || d == DeviceWord::kLpt3;
  const bool accepted = mode == Mode::kInput    ? accepts_input
                        : mode == Mode::kOutput ? accepts_output
                                                : accepts_records;
  if (!accepted) raise(ErrorCode::kBadFileMode);
  // A device in records mode behaves as output: none of them can be read by position.
  const bool reads = mode == Mode::kInput;
  int fd = -1;
  bool owned = true;
  if (d == DeviceWord::kKybd) {
    fd = 0;
    owned = false;
  } else if (d == DeviceWord::kScrn || d == DeviceWord::kCons) {
    fd = 1;
    owned = false;
  } else {
    const char* node = d == DeviceWord::kCom1   ? "/dev/ttyS0"
                       : d == DeviceWord::kCom2 ? "/dev/ttyS1"
                       : d == DeviceWord::kLpt1 ? "/dev/lp0"
                       : d == DeviceWord::kLpt2 ? "/dev/lp1"
                                                : "/dev/lp2";
    fd = host().open(node, (reads ? O_RDONLY : O_WRONLY) | O_NOCTTY | O_NONBLOCK, 0);
    if (fd < 0) {
      const Failure failure = classify_errno(-fd);
      if (failure == Failure::kFileNotFound || failure == Failure::kUnknownUnit)
        raise(ErrorCode::kDeviceUnavailable);
      if (failure == Failure::kSharingViolation) raise(ErrorCode::kPermissionDenied);
      if (failure == Failure::kAccessDenied) raise(ErrorCode::kPathFileAccessError);
      raise(ErrorCode::kDeviceIoError);
    }
  }
  HandleGuard guard{fd, owned};
  if (owned) {
    const int r = host().set_blocking(fd);
    if (r < 0) raise(ErrorCode::kDeviceIoError);
  }
  std::unique_ptr<FileChannel> c = new_channel(mode, kCharacterDeviceBufferSize);
  c->device = d;
  c->character_device = true;
  c->owns_handle = owned;
  c->writes = !reads;
  c->record_length = record_length == kDefaultRecordLength ? kDefaultRecordsLength : record_length;
  c->resolved_name = given;
  c->handle = guard.release();
  install(channel, std::move(c));
}

// Finishes a file open: the handle is looked at (a directory is refused like a protected
// file, a character device moves byte by byte) and the channel taken.
void finish_file_open(int channel, int fd, Mode mode, int record_length, const Bytes& resolved,
                      bool in_place_output) {
  HandleGuard guard{fd, true};
  HostStat st;
  const int r = host().fstat(fd, &st);
  if (r < 0) raise(transfer_error(-r, false));
  if (S_ISDIR(st.mode)) raise(ErrorCode::kPathFileAccessError);
  const bool character = S_ISCHR(st.mode);
  const int size = character && mode != Mode::kRecords ? kCharacterDeviceBufferSize
                   : mode == Mode::kRecords            ? record_length
                                                       : kTextBufferSize;
  std::unique_ptr<FileChannel> c = new_channel(mode, size);
  c->character_device = character;
  c->writes = mode == Mode::kOutput;
  c->cut_pending = in_place_output && !character;
  c->record_length = record_length;
  c->resolved_name = resolved;
  c->handle = guard.release();
  install(channel, std::move(c));
}

// Follows symbolic links to the path that a replacement must rename over, so that a link
// stays a link. A link whose target is missing leads to the missing path.
std::string follow_links(const std::string& path) {
  std::string current = path;
  for (int followed = 0; followed < kMostLinksFollowed; ++followed) {
    HostStat st;
    if (host().lstat(current, &st) != 0 || !S_ISLNK(st.mode)) return current;
    std::string target;
    if (host().readlink(current, &target) != 0) return current;
    if (target.empty()) return current;
    current = target[0] == '/' ? target : directory_of(current) + "/" + target;
  }
  return current;
}

// Creates the temporary file of a replacement beside target. Gives its descriptor, or -errno
// for a directory that refuses it.
int create_temporary(int channel, const std::string& target, unsigned mode, std::string* path) {
  const std::string directory = directory_of(target);
  const std::string stem =
      directory + "/." + last_component(target) + "." + std::to_string(host().getpid()) + ".";
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    *path = stem + std::to_string(temporary_counter++) + ".tmp";
    if (path->size() >= kMostHostPath) return -ENAMETOOLONG;
    set_signal_path(channel, *path);
    const int fd = host().open(*path, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, mode);
    if (fd >= 0) return fd;
    clear_signal_path(channel);
    if (fd != -EEXIST) return fd;
  }
  return -EEXIST;
}

void open_output_file(int channel, const Bytes& resolved, const std::string& given_path) {
  const std::string path = follow_links(given_path);
  HostStat st;
  int r = host().stat(path, &st);
  const bool exists = r == 0;
  if (!exists) {
    const Failure failure = open_failure(-r, path);
    if (failure != Failure::kFileNotFound) raise_open_failure(failure, Mode::kOutput);
  } else if (S_ISDIR(st.mode)) {
    raise(ErrorCode::kPathFileAccessError);  // a directory cannot be written as a file
  }

  int target_fd = -1;
  if (exists) {
    // The target must be writable as it stands, so that a protected bulletin is never
    // replaced behind its protection.
    target_fd = host().open(path, O_WRONLY | O_NOCTTY, 0);
    if (target_fd < 0) raise_open_failure(open_failure(-target_fd, path), Mode::kOutput);
    HandleGuard check{target_fd, true};
    r = host().fstat(target_fd, &st);
    if (r < 0) raise(transfer_error(-r, false));
    // Devices, pipes and files with further hard links are written where they are:
    // replacing a linked file would cut it off from its other names.
    if (!S_ISREG(st.mode) || st.nlink > 1) {
      finish_file_open(channel, check.release(), Mode::kOutput, kTextBufferSize, resolved, true);
      return;
    }
    target_fd = check.release();
  }

  HandleGuard target{target_fd, true};
  std::string temporary;
  const unsigned mode = exists ? 0600u : 0666u;  // a new file takes the umask's default
  const int fd = create_temporary(channel, path, mode, &temporary);
  if (fd < 0) {
    const Failure failure = classify_errno(-fd);
    if (failure == Failure::kAccessDenied && exists) {
      // The directory takes no new file but the target is writable: write it in place.
      finish_file_open(channel, target.release(), Mode::kOutput, kTextBufferSize, resolved, true);
      return;
    }
    if (failure == Failure::kNoSpace) raise(ErrorCode::kDiskFull);
    if (failure == Failure::kAccessDenied) raise(ErrorCode::kPathFileAccessError);
    if (is_device_condition(failure)) raise(condition_error(failure, false));
    raise(ErrorCode::kTooManyFiles);
  }
  // Until the channel holds it, a failure gives the temporary file back and removes it.
  struct TemporaryGuard {
    int channel;
    int fd;
    const std::string& path;
    ~TemporaryGuard() {
      if (fd < 0) return;
      host().close(fd);
      host().unlink(path);
      clear_signal_path(channel);
    }
  } temp{channel, fd, temporary};
  if (exists) {
    // The owner first: a change of owner clears the set-id bits that the mode then puts back.
    host().fchown(fd, st.uid, st.gid);  // kept where it can be; a user can only keep his own
    r = host().fchmod(fd, st.mode & 07777u);
    if (r < 0) raise(transfer_error(-r, false));
  }
  std::unique_ptr<FileChannel> c = new_channel(Mode::kOutput, kTextBufferSize);
  c->writes = true;
  c->resolved_name = resolved;
  c->replacing = true;
  c->temporary_path = temporary;
  c->target_path = path;
  c->directory_path = directory_of(path);
  c->handle = fd;
  temp.fd = -1;
  install(channel, std::move(c));
  // The target was only opened to check that it may be written.
  if (target.fd >= 0) {
    const int closed = host().close(target.release());
    if (closed < 0) {
      free_uncommitted(channel);
      raise(transfer_error(-closed, false));
    }
  }
}

// Input and records opens, and the records open that only reads.
void open_existing_or_create(int channel, Mode mode, int record_length, const Bytes& resolved,
                             const std::string& path, bool read_only) {
  const Mode column = read_only ? Mode::kInput : mode;
  if (mode == Mode::kInput || read_only) {
    const int fd = host().open(path, O_RDONLY | O_NOCTTY, 0);
    if (fd < 0) raise_open_failure(open_failure(-fd, path), column);
    finish_file_open(channel, fd, mode, record_length, resolved, false);
    return;
  }
  // Records: read and write, falling back to write only and then read only when refused.
  bool created = false;
  for (;;) {
    Failure failure = Failure::kOther;
    for (const int access : {O_RDWR, O_WRONLY, O_RDONLY}) {
      const int fd = host().open(path, access | O_NOCTTY, 0);
      if (fd >= 0) {
        finish_file_open(channel, fd, mode, record_length, resolved, false);
        return;
      }
      failure = open_failure(-fd, path);
      if (failure != Failure::kAccessDenied && failure != Failure::kSharingViolation) break;
    }
    if (failure == Failure::kFileNotFound && created) raise(ErrorCode::kFileNotFound);
    if (failure != Failure::kFileNotFound) raise_open_failure(failure, column);
    // A missing file is created empty, closed and opened again; it stays on disk.
    const int fd = host().open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, 0666);
    if (fd < 0 && fd != -EEXIST) {
      const Failure creation = classify_errno(-fd);
      if (is_device_condition(creation)) raise(condition_error(creation, false));
      raise(ErrorCode::kPathFileAccessError);  // "Path/File access error": records creation refused
                                               // for any reason
    }
    if (fd >= 0) {
      const int r = host().close(fd);
      if (r < 0) raise(transfer_error(-r, false));
    }
    created = true;
  }
}

void open_named(const Bytes& name, int channel, Mode mode, int record_length, bool read_only) {
  if (name.empty()) raise(ErrorCode::kBadFileNameOrNumber);
  const NameClass name_class = classify_name(name);
  Bytes resolved;
  DriveMap drives;
  if (name_class.device == DeviceWord::kNone) {
    // Computed at every open: the working directory and the mapping may have moved.
    drives = drives_from_host(host());
    resolved = resolve_name(name, drives.state);
  }
  if (!valid_channel(channel)) raise(ErrorCode::kBadFileNameOrNumber);
  if (channels[channel]) raise(ErrorCode::kFileAlreadyOpen);
  if (record_length != kDefaultRecordLength && record_length < 1)
    raise(ErrorCode::kIllegalFunctionCall);
  const int length = record_length != kDefaultRecordLength ? record_length
                     : mode == Mode::kRecords              ? kDefaultRecordsLength
                                                           : kTextBufferSize;
  if (name_class.device != DeviceWord::kNone) {
    open_device(name_class, name, channel, mode, length);
    return;
  }
  if (mode == Mode::kOutput) {
    for (const auto& open : channels) {
      if (open && open->device == DeviceWord::kNone && open->resolved_name == resolved)
        raise(ErrorCode::kFileAlreadyOpen);
    }
  }
  const std::string path = host_path(resolved, drives, host());
  // A drive that does not exist (Q:\FILE.LST) reaches no file system: the open fails as the
  // table's "any other failure", by the mode's column.
  if (on_missing_drive(path)) raise_open_failure(Failure::kOther, read_only ? Mode::kInput : mode);
  if (mode == Mode::kOutput) {
    open_output_file(channel, resolved, path);
  } else {
    open_existing_or_create(channel, mode, length, resolved, path, read_only);
  }
}

// --- Reading ---------------------------------------------------------------------------------

// The next byte of an input channel, or kNoByte at the end of the data.
int take_byte(FileChannel& c) {
  if (!c.data_remains) return kNoByte;
  if (c.index == c.fill) {
    const long n = host().read(c.handle, c.buffer.get(), static_cast<std::size_t>(c.buffer_size));
    if (n < 0) raise(transfer_error(static_cast<int>(-n), c.character_device));
    if (n == 0) {
      c.data_remains = false;
      return kNoByte;
    }
    c.fill = static_cast<std::int32_t>(n);
    c.index = 0;
  }
  const std::uint8_t b = c.buffer[static_cast<std::size_t>(c.index)];
  if (b == kEndOfData && !c.character_device) {
    // The Ctrl-Z stays the next byte of the buffer; nothing after it is ever read.
    c.data_remains = false;
    return kNoByte;
  }
  ++c.index;
  return b;
}

// The byte just taken is taken again by the next read.
void put_back(FileChannel& c) {
  --c.index;
}

void store(Bytes& line, int b) {
  if (line.size() >= kLongestLine) raise(ErrorCode::kIllegalFunctionCall);
  try {
    line.push_back(static_cast<char>(b));
  } catch (const std::bad_alloc&) {
    raise(ErrorCode::kOutOfStringSpace);
  }
}

// Takes the bytes that follow in the buffer up to the next one that needs a rule of its own,
// all at once: the plain text of a line is most of what is read.
void take_ordinary_run(FileChannel& c, Bytes& line) {
  if (!c.data_remains) return;
  const std::uint8_t* buffer = c.buffer.get();
  int end = c.index;
  while (end < c.fill) {
    const std::uint8_t b = buffer[end];
    if (b == kCarriageReturn || b == kLineFeed || b == kNul) break;
    if (b == kEndOfData && !c.character_device) break;
    ++end;
  }
  const auto count = static_cast<std::size_t>(end - c.index);
  if (line.size() + count > kLongestLine) raise(ErrorCode::kIllegalFunctionCall);
  try {
    line.append(reinterpret_cast<const char*>(buffer + c.index), count);
  } catch (const std::bad_alloc&) {
    raise(ErrorCode::kOutOfStringSpace);
  }
  c.index = end;
}

}  // namespace

void open_channel(const Bytes& name, int channel, Mode mode, int record_length) {
  open_named(name, channel, mode, record_length, false);
}

void open_records_read_only(const Bytes& name, int channel, int record_length) {
  open_named(name, channel, Mode::kRecords, record_length, true);
}

bool end_of_file(int channel) {
  FileChannel& c = open_channel_or_raise(channel);
  if (c.writes) raise(ErrorCode::kBadFileMode);
  if (c.mode == Mode::kRecords) return !c.data_remains;
  if (take_byte(c) == kNoByte) return true;
  put_back(c);
  return false;
}

Bytes read_line(int channel) {
  FileChannel& c = open_channel_or_raise(channel);
  if (c.mode != Mode::kInput) raise(ErrorCode::kInputPastEndOfFile);
  int b = take_byte(c);
  if (b == kNoByte) raise(ErrorCode::kInputPastEndOfFile);
  Bytes line;
  const bool device = c.device != DeviceWord::kNone;
  for (;;) {
    if (b == kNoByte) return line;
    if (b == kCarriageReturn) {
      if (!device) {
        const int next = take_byte(c);
        if (next != kNoByte && next != kLineFeed) put_back(c);
      }
      return line;
    }
    if (b == kLineFeed) {
      // A lone line feed stays in the line, with the line feeds after it and one carriage
      // return that follows them directly.
      store(line, b);
      b = take_byte(c);
      while (b == kLineFeed) {
        store(line, b);
        b = take_byte(c);
      }
      if (b == kCarriageReturn) {
        store(line, b);
        b = take_byte(c);
      }
      continue;
    }
    if (b != kNul) store(line, b);
    take_ordinary_run(c, line);
    b = take_byte(c);
  }
}

void text_write(int channel, const Bytes& bytes, bool end_line) {
  FileChannel& c = open_channel_or_raise(channel);
  if (!c.writes) raise(ErrorCode::kBadFileMode);
  const DeviceWord device = c.device;
  const bool character = c.character_device;
  // No line width: a write never starts a new line of its own.
  if (character) {
    for (const char b : bytes) put_byte(channel, static_cast<std::uint8_t>(b));
  } else {
    // Whole runs into the buffer; a full buffer is written out before the next byte goes in.
    std::size_t done = 0;
    while (done < bytes.size()) {
      if (channels[channel]->index == channels[channel]->buffer_size) write_out(channel);
      FileChannel& f = *channels[channel];
      const std::size_t room = static_cast<std::size_t>(f.buffer_size - f.index);
      const std::size_t count = std::min(room, bytes.size() - done);
      std::memcpy(f.buffer.get() + f.index, bytes.data() + done, count);
      f.index += static_cast<int>(count);
      done += count;
    }
  }
  if (end_line) {
    for (const char b : line_end(device)) put_byte(channel, static_cast<std::uint8_t>(b));
  }
  if (character) write_out(channel);
}

void read_record(int channel, std::int32_t record, std::uint8_t* dest, int length) {
  FileChannel& c = open_channel_or_raise(channel);
  if (record < 1) raise(ErrorCode::kBadRecordNumber);
  if (c.mode != Mode::kRecords || c.writes) raise(ErrorCode::kBadFileMode);
  if (length > c.record_length) raise(ErrorCode::kBadRecordLength);
  if (length < 0) raise(ErrorCode::kIllegalFunctionCall);
  const std::uint64_t position =
      static_cast<std::uint64_t>(record - 1) * static_cast<std::uint64_t>(c.record_length);
  if (position > 0xFFFFFFFFu)
    raise(ErrorCode::kBadRecordNumber);  // positions are 32 bits without sign
  auto want = static_cast<std::size_t>(length);
  std::size_t got = 0;
  while (got < want) {
    const long n =
        host().pread(c.handle, dest + got, want - got, static_cast<std::int64_t>(position + got));
    if (n < 0) raise(transfer_error(static_cast<int>(-n), c.character_device));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got < want) {
    std::memset(dest + got, kNul, want - got);
    c.data_remains = false;
  }
  c.fill = record;
}

std::int32_t file_length(int channel) {
  FileChannel& c = open_channel_or_raise(channel);
  if (c.writes) write_out(channel);
  HostStat st;
  const int r = host().fstat(channels[channel]->handle, &st);
  if (r < 0) raise(transfer_error(-r, channels[channel]->character_device));
  // The length is a 32-bit value, as the file system gives it.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(st.size));
}

void close_channels(std::initializer_list<int> list) {
  for (auto it = std::rbegin(list); it != std::rend(list); ++it) {
    if (valid_channel(*it) && channels[*it]) close_one(*it, true);
  }
}

void close_all() {
  for (int channel = kLastChannel; channel >= kFirstChannel; --channel) {
    if (channels[channel]) close_one(channel, true);
  }
}

void abandon_all() {
  for (int channel = kLastChannel; channel >= kFirstChannel; --channel) {
    if (channels[channel]) close_one(channel, false);
  }
}

void remove_temporary_files_on_signal() noexcept {
  for (int channel = kFirstChannel; channel <= kLastChannel; ++channel) {
    if (temporary_path_set[channel]) unlink_from_signal_handler(temporary_paths[channel]);
  }
}

}  // namespace veskar
