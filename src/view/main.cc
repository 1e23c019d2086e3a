// veskar-view: shows a display file as the board's callers see it, on a terminal, as a web
// page, as an ANSI display file or as a picture. See view/options.h for the command line and
// view/display_file.h for the file's rules.
//
// This file holds every call of the operating system that veskar-view makes: reading the
// file and the font, writing the output, and cleaning up after a signal. The page is replaced
// through the writer of a replaced file (base/atomic_file.h), given the operating system's
// calls.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/atomic_file.h"
#include "base/file_calls.h"
#include "base/path_parts.h"
#include "view/ansi.h"
#include "view/display_file.h"
#include "view/options.h"
#include "view/picture.h"
#include "view/png.h"
#include "view/psf_font.h"
#include "view/render.h"
#include "view/shown.h"
#include "view/view_error.h"

namespace veskar::view {
namespace {

constexpr std::string_view kProgram = "veskar-view";
constexpr std::size_t kPieceSize = 64 * 1024;

// What the signal handler must undo besides an unfinished page, whose path base/atomic_file.h
// keeps for it. It only reads this, and calls only async-signal-safe functions.
volatile std::sig_atomic_t g_colour_written = 0;  // sequences go to standard output

// Every signal whose default action ends the program, save the faults of the program itself
// (SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL), left to their defaults and to the sanitizers,
// SIGPIPE, whose default ends a viewer whose reader has gone as a filter's should, SIGXFSZ,
// which is ignored, and SIGKILL, which cannot be caught.
constexpr std::array<int, 12> kEndingSignals = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,
                                                SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                                                SIGPROF, SIGXCPU, SIGPOLL, SIGPWR};

// A status for a signal that did not end the program by its default action, as a shell
// reports a program ended by one.
constexpr int kStatusBaseForSignal = 128;

// An ending signal gives the terminal its colours back (CAN first, which cancels a sequence
// cut off half-way) and removes an unfinished page; then the program ends by the same signal,
// so that whoever started it sees how it ended. Only async-signal-safe calls.
extern "C" void on_signal(int number) {
  if (g_colour_written) {
    static constexpr char kCancelAndReset[] = "\x18\x1b[0m";
    [[maybe_unused]] ssize_t ignored = write(STDOUT_FILENO, kCancelAndReset, 5);
  }
  remove_atomic_files_on_signal();
  signal(number, SIG_DFL);
  sigset_t own;
  sigemptyset(&own);
  sigaddset(&own, number);
  sigprocmask(SIG_UNBLOCK, &own, nullptr);
  raise(number);
  _exit(kStatusBaseForSignal + number);  // not reached: the default action ends the program
}

void catch_ending_signals() {
  // A file-size limit (ulimit -f) then makes the write fail with EFBIG, which is reported,
  // rather than end the program with its temporary file left behind.
  signal(SIGXFSZ, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  for (int number : kEndingSignals) sigaddset(&action.sa_mask, number);  // one clean-up at a time
  for (int number : kEndingSignals) {
    // Started with the signal ignored (nohup, a background job): the caller wants it so.
    struct sigaction before {};
    if (sigaction(number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(number, &action, nullptr);
  }
}

std::string system_error(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

void write_all(int fd, std::string_view data, std::string_view name) {
  const int r = write_all_posix(fd, data);
  if (r < 0) fail(ViewErrorKind::kWrite, std::string(name) + ": " + std::strerror(-r));
}

void close_output(int fd, std::string_view name) {
  // A close that fails is where buffered output quietly goes missing; EINTR leaves the
  // descriptor closed on Linux, with the data handed over.
  if (close(fd) != 0 && errno != EINTR) fail(ViewErrorKind::kWrite, system_error(name));
}

class InputFile {
 public:
  explicit InputFile(const std::string& path) : path_(path) {
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) fail(ViewErrorKind::kRead, system_error(path));
  }
  ~InputFile() { close(fd_); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // The time of the file's last change, in seconds since 1970 (UTC).
  std::int64_t modified() const {
    struct stat found {};
    if (fstat(fd_, &found) != 0) fail(ViewErrorKind::kRead, system_error(path_));
    return found.st_mtime;
  }

  // Whether it is a regular file, which can be read again from its start.
  bool regular() const {
    struct stat found {};
    if (fstat(fd_, &found) != 0) fail(ViewErrorKind::kRead, system_error(path_));
    return S_ISREG(found.st_mode);
  }

  // The next piece of the file; empty at its end.
  std::string_view read_piece() {
    for (;;) {
      ssize_t got = read(fd_, buffer_.data(), buffer_.size());
      if (got >= 0) return std::string_view(buffer_.data(), static_cast<std::size_t>(got));
      if (errno != EINTR) fail(ViewErrorKind::kRead, system_error(path_));
    }
  }

  // Back to the start of a regular file.
  void rewind() {
    if (lseek(fd_, 0, SEEK_SET) != 0) fail(ViewErrorKind::kRead, system_error(path_));
  }

 private:
  std::string path_;
  int fd_;
  std::array<char, kPieceSize> buffer_;
};

// A file that fails half-way may leave a row under way in the board's colours: unless the
// output is done, the terminal gets its own colours back on the way out, as far as it still
// takes writes.
class OutputStopGuard {
 public:
  explicit OutputStopGuard(bool colour) : armed_(colour) {}
  ~OutputStopGuard() {
    if (!armed_) return;
    static constexpr char kResetAndEnd[] = "\x1b[0m\n";
    [[maybe_unused]] ssize_t ignored = write(STDOUT_FILENO, kResetAndEnd, 5);
  }
  OutputStopGuard(const OutputStopGuard&) = delete;
  OutputStopGuard& operator=(const OutputStopGuard&) = delete;
  void done() { armed_ = false; }

 private:
  bool armed_;
};

void show_on_terminal(const Options& options, const CodePage437& glyphs) {
  InputFile file(options.file);
  bool colour = options.colour == ColourWhen::kAlways ||
                (options.colour == ColourWhen::kAuto && isatty(STDOUT_FILENO));
  g_colour_written = colour;
  // What is read is written at once, so that a file that grows (a FIFO, a slow disk) shows
  // as it comes.
  ScreenReader reader;
  TerminalWriter writer(glyphs, colour);
  std::vector<Row> rows;
  std::string out;
  OutputStopGuard guard(colour);
  for (;;) {
    std::string_view piece = file.read_piece();
    if (piece.empty()) {
      reader.finish(rows);
    } else {
      reader.feed(piece, rows);
    }
    writer.write(rows, reader.row_under_way(), out);
    rows.clear();
    write_all(STDOUT_FILENO, out, "standard output");
    out.clear();
    if (piece.empty()) break;
  }
  guard.done();
  close_output(STDOUT_FILENO, "standard output");
}

// Refuses what is not a regular file at the page's name (look_at_target's kTargetNotRegular):
// renaming over a device, a FIFO or a symbolic link would put a page where a stream or a link
// was, and a directory cannot be replaced. Any other failure of the look is reported.
void refuse_unless_replaceable(int look, const HostStat& found, const std::string& path) {
  if (look == kTargetNotRegular) {
    fail(ViewErrorKind::kWrite, path + ": " + kind_of_file(found.mode) +
                                    ", not a regular file: -o replaces only a regular file");
  }
  if (look < 0 && look != -ENOENT) fail(ViewErrorKind::kWrite, path + ": " + std::strerror(-look));
}

// Writes what file's rows make to fd as the file is read, a piece at a time, so that its
// memory stays the same whatever the file's size: out holds what goes before the rows,
// append(rows, end, out) appends what the rows read from each piece make, and at the end
// (end true) what goes after them. Nothing is written before the first piece is read: a file
// that cannot be read at all leaves no output.
template <typename AppendRows>
void write_as_read(InputFile& file, std::string out, AppendRows append, int fd,
                   std::string_view output_name) {
  ScreenReader reader;
  std::vector<Row> rows;
  for (;;) {
    std::string_view piece = file.read_piece();
    if (piece.empty()) {
      reader.finish(rows);
    } else {
      reader.feed(piece, rows);
    }
    append(rows, piece.empty(), out);
    rows.clear();
    write_all(fd, out, output_name);
    out.clear();
    if (piece.empty()) return;
  }
}

void write_page(InputFile& file, const std::string& file_name, const CodePage437& glyphs, int fd,
                std::string_view output_name) {
  std::string head;
  append_page_head(file_name, head);
  auto append = [&](const std::vector<Row>& rows, bool end, std::string& out) {
    append_page_rows(rows, glyphs, out);
    if (end) append_page_tail(out);
  };
  write_as_read(file, std::move(head), append, fd, output_name);
}

void write_ansi(InputFile& file, const Options& options, const CodePage437& glyphs, int fd,
                std::string_view output_name) {
  // Taken before the file is read, as the input stood when the run began.
  const std::int64_t modified = file.modified();
  AnsiWriter writer;
  auto append = [&](const std::vector<Row>& rows, bool end, std::string& out) {
    writer.write(rows, out);
    if (!end) return;
    writer.finish(out);
    if (options.sauce) {
      out += sauce_record(
          {sauce_title(options.file, glyphs), modified, writer.size(), writer.rows(),
           options.eight_pixels ? LetterSpacing::kEightPixels : LetterSpacing::kNinePixels});
    }
  };
  write_as_read(file, "", append, fd, output_name);
}

// Replaces path with what write_to(fd) writes, or leaves it as it was: the page is written to
// a new file beside it, flushed, and renamed over it only once whole, with the mode and owner
// of the file that it replaces. Only a regular file is replaced, or a missing one made; the
// name is looked at again just before the rename, so that a node put there meanwhile is
// refused as well.
template <typename WriteTo>
void replace_file(const std::string& path, WriteTo write_to) {
  if (last_component(path).empty())
    fail(ViewErrorKind::kWrite, path + ": " + std::strerror(EISDIR));
  PosixFileCalls calls;
  HostStat old;
  const int look = look_at_target(calls, path, &old);
  refuse_unless_replaceable(look, old, path);
  AtomicFile page(calls, 0);       // the program's only replaced file
  int r = page.begin(path, 0666);  // a new page takes the umask's default
  if (r >= 0 && look == 0) r = page.keep_owner_and_mode(old);
  if (r < 0) fail(ViewErrorKind::kWrite, path + ": " + std::strerror(-r));
  write_to(page.fd());
  r = page.commit();
  if (r == kTargetNotRegular) {
    HostStat found;
    refuse_unless_replaceable(look_at_target(calls, path, &found), found, path);
  }
  // The rename is lasting only once the directory is flushed.
  if (r < 0) {
    const std::string name =
        page.failed_step() == AtomicFile::Step::kDirectory ? directory_of(path) : path;
    fail(ViewErrorKind::kWrite, name + ": " + std::strerror(-r));
  }
}

// An ANSI file or a picture is bytes for a board's callers or a web page, not for the terminal
// that runs veskar-view, whose state they would change: one sent to standard output is
// refused when that is a terminal.
void refuse_a_terminal_for(std::string_view form, const Options& options) {
  if (options.out.empty() && isatty(STDOUT_FILENO)) {
    fail(ViewErrorKind::kUsage, std::string(form) +
                                    " is not for a terminal: give -o OUT or send standard "
                                    "output to a file or a pipe");
  }
}

// On standard output, a file that fails half-way leaves the output as far as it was read: a
// stream cannot be taken back. With -o, it leaves the old file.
template <typename WriteTo>
void write_output(const Options& options, WriteTo write_to) {
  InputFile file(options.file);
  if (options.out.empty()) {
    write_to(file, STDOUT_FILENO, "standard output");
    close_output(STDOUT_FILENO, "standard output");
  } else {
    replace_file(options.out, [&](int fd) { write_to(file, fd, options.out); });
  }
}

// The largest font file taken: a console font is a few kilobytes, and a name given by mistake
// (a device that never ends, a large file) must not take the memory.
constexpr std::size_t kMaxFontSize = 1024 * 1024;

[[noreturn]] void refuse_font(const std::string& path, std::uint32_t mode) {
  fail(ViewErrorKind::kRead,
       path + ": " + kind_of_file(mode) + ", not a regular file: --font reads only a regular file");
}

// The font's file opened for reading, and only a regular file (or a symbolic link to one): a
// FIFO would hold the program at its open or its first read until a writer came, a device
// gives no font. The name is looked at before the open, which then does not wait
// (O_NONBLOCK), and what was opened is looked at again, so that a FIFO put at the name
// between the two cannot hold the program either.
int open_font_file(const std::string& path) {
  struct stat found {};
  if (stat(path.c_str(), &found) != 0) fail(ViewErrorKind::kRead, system_error(path));
  if (!S_ISREG(found.st_mode)) refuse_font(path, found.st_mode);
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) fail(ViewErrorKind::kRead, system_error(path));
  if (fstat(fd, &found) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    fail(ViewErrorKind::kRead, system_error(path));
  }
  if (!S_ISREG(found.st_mode)) {
    close(fd);
    refuse_font(path, found.st_mode);
  }
  return fd;
}

class GzFile {
 public:
  explicit GzFile(const std::string& path) {
    const int fd = open_font_file(path);
    errno = 0;
    file_ = gzdopen(fd, "rb");
    if (file_ == nullptr) {
      const int error = errno;
      close(fd);
      errno = error;
      fail(ViewErrorKind::kRead, errno != 0 ? system_error(path) : path + ": out of memory");
    }
  }
  ~GzFile() { gzclose(file_); }
  GzFile(const GzFile&) = delete;
  GzFile& operator=(const GzFile&) = delete;
  gzFile get() const { return file_; }

 private:
  gzFile file_;
};

// The font's file, gunzipped; zlib reads a file that is not compressed as it stands.
std::string read_font_file(const std::string& path) {
  GzFile file(path);
  std::string data;
  std::array<char, 16 * 1024> buffer;
  for (;;) {
    int got = gzread(file.get(), buffer.data(), buffer.size());
    int zlib_error = Z_OK;
    std::string_view what = gzerror(file.get(), &zlib_error);
    // A stream cut short gives what it held, and then says so. zlib's message starts with its
    // own name for the descriptor ("<fd:3>: "), which the message replaces by the file's.
    if (got < 0 || (zlib_error != Z_OK && zlib_error != Z_STREAM_END)) {
      if (zlib_error == Z_ERRNO) fail(ViewErrorKind::kRead, system_error(path));
      if (const std::size_t named = what.find(": "); named != std::string_view::npos)
        what.remove_prefix(named + 2);
      fail(ViewErrorKind::kRead, path + ": " + std::string(what));
    }
    if (got == 0) return data;
    data.append(buffer.data(), static_cast<std::size_t>(got));
    if (data.size() > kMaxFontSize) {
      fail(ViewErrorKind::kRead, path + ": too large for a console font");
    }
  }
}

PsfFont load_font(const Options& options) {
  if (!options.font.empty()) return parse_psf(read_font_file(options.font), options.font);
  const std::string path(kStandardFont);
  if (access(path.c_str(), F_OK) != 0) {
    fail(ViewErrorKind::kRead, system_error(path) +
                                   ": --png needs the VGA font of Debian's console-data, or "
                                   "another named by --font");
  }
  return parse_psf(read_font_file(path), path);
}

// A regular file, read from the disk each time.
class FileSource final : public DisplaySource {
 public:
  explicit FileSource(InputFile& file) : file_(file) {}
  std::string_view read_piece() override { return file_.read_piece(); }
  void rewind() override { file_.rewind(); }

 private:
  InputFile& file_;
};

// A stream (a FIFO, a pipe, a device), which gives its bytes once: they are held as they come,
// and each reading reads them from memory. Its bytes take less than its rows would, two bytes
// a cell and a row's own.
class HeldSource final : public DisplaySource {
 public:
  explicit HeldSource(InputFile& file) {
    for (std::string_view piece = file.read_piece(); !piece.empty(); piece = file.read_piece())
      bytes_.append(piece);
  }
  std::string_view read_piece() override {
    std::string_view piece = std::string_view(bytes_).substr(at_, kPieceSize);
    at_ += piece.size();
    return piece;
  }
  void rewind() override { at_ = 0; }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
};

// The picture's height is the first thing a PNG says: the rows are counted by a first reading
// of the file, and drawn by a second, each as it is read (view/picture.h). The first comes
// before the output is opened, so that a file that cannot be read leaves no output.
void show_as_png(const Options& options) {
  refuse_a_terminal_for("a PNG picture", options);
  PsfFont font = load_font(options);
  InputFile file(options.file);
  std::optional<FileSource> on_disk;
  std::optional<HeldSource> held;
  DisplaySource* source = nullptr;
  if (file.regular()) {
    source = &on_disk.emplace(file);
  } else {
    source = &held.emplace(file);
  }
  const FirstReading first = count_rows(*source);
  auto write_to = [&](int fd, std::string_view name) {
    PngWriter writer(font, [&](std::string_view bytes) { write_all(fd, bytes, name); });
    draw_rows(*source, first, options.file, writer);
  };
  if (options.out.empty()) {
    write_to(STDOUT_FILENO, "standard output");
    close_output(STDOUT_FILENO, "standard output");
  } else {
    replace_file(options.out, [&](int fd) { write_to(fd, options.out); });
  }
}

void show_as_page(const Options& options, const CodePage437& glyphs) {
  write_output(options, [&](InputFile& file, int fd, std::string_view name) {
    write_page(file, options.file, glyphs, fd, name);
  });
}

void show_as_ansi(const Options& options, const CodePage437& glyphs) {
  refuse_a_terminal_for("an ANSI display file", options);
  write_output(options, [&](InputFile& file, int fd, std::string_view name) {
    write_ansi(file, options, glyphs, fd, name);
  });
}

void print(std::string_view text) {
  write_all(STDOUT_FILENO, text, "standard output");
  close_output(STDOUT_FILENO, "standard output");
}

int run(std::span<const std::string_view> args) {
  try {
    Options options = parse_options(args);
    if (options.help) {
      print(kUsageText);
    } else if (options.version) {
      print(std::string(kProgram) + " " VESKAR_VERSION "\n");
    } else {
      catch_ending_signals();
      CodePage437 glyphs;
      if (options.png) {
        show_as_png(options);
      } else if (options.html) {
        show_as_page(options, glyphs);
      } else if (options.ansi) {
        show_as_ansi(options, glyphs);
      } else {
        show_on_terminal(options, glyphs);
      }
    }
    return 0;
  } catch (const ViewError& error) {
    // The message holds names as the user gave them, or as the host has them: shown as
    // veskar's lines show them, so that none reaches the terminal as a control sequence.
    std::string message = std::string(kProgram) + ": " + shown_bytes(error.message) + "\n";
    if (error.kind == ViewErrorKind::kUsage) {
      message += "Try '" + std::string(kProgram) + " --help' for more information.\n";
    }
    [[maybe_unused]] ssize_t ignored = write(STDERR_FILENO, message.data(), message.size());
    return exit_status(error.kind);
  }
}

}  // namespace
}  // namespace veskar::view

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  return veskar::view::run(args);
}
