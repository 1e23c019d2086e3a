#include "files/names.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "text/ascii.h"

namespace veskar {

namespace {

// A device word is four letters and a colon: the colon is the fifth byte.
constexpr std::size_t kDeviceWordLength = 4;
constexpr char kDeviceColon = ':';

// The drive of a name: its first byte, when the second byte is a colon.
constexpr std::size_t kDriveColonPosition = 1;

// Each component is a name part of at most kNamePartLength bytes and an extension of at most 3.
constexpr std::size_t kExtensionLength = 3;

// A name that the rules refuse: the error names the rule's stage and the name as given.
[[noreturn]] void refuse(ErrorCode code, const Bytes& name, Cause cause = Cause::kNone,
                         char drive = 0) {
  ErrorContext context;
  context.operation = Operation::kResolve;
  context.given_name = name;
  context.cause = cause;
  context.drive = drive;
  raise(code, std::move(context));
}

constexpr bool is_separator(char c) {
  return c == '\\' || c == '/';
}

// Bytes that no file name may hold: control bytes, the bytes that the command line and the
// file system give a meaning of their own, and the two wildcards.
constexpr bool is_forbidden(char c) {
  const auto b = static_cast<unsigned char>(c);
  if (b < 32) return true;
  switch (c) {
    case '"':
    case '+':
    case ',':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '[':
    case ']':
    case '|':
    case '*':
    case '?':
      return true;
    default:
      return false;
  }
}

// What each byte is to a component, from the two rules above, so that shaping a component
// looks each byte up once: a name is resolved at every open, and a run opens a listing an area.
enum class ByteKind : std::uint8_t { kName, kSeparator, kForbidden, kPeriod };
constexpr std::array<ByteKind, 256> kByteKinds = [] {
  std::array<ByteKind, 256> kinds{};
  for (int b = 0; b < 256; ++b) {
    const auto c = static_cast<char>(b);
    kinds[static_cast<std::size_t>(b)] = is_separator(c)   ? ByteKind::kSeparator
                                         : is_forbidden(c) ? ByteKind::kForbidden
                                         : c == '.'        ? ByteKind::kPeriod
                                                           : ByteKind::kName;
  }
  return kinds;
}();

ByteKind kind_of(char c) {
  return kByteKinds[static_cast<unsigned char>(c)];
}

// Each byte as it goes into a component, a-z upper-cased; 0 for a byte that is not a name's
// (NUL is a forbidden one), whose rule is its kind's.
constexpr std::array<char, 256> kComponentBytes = [] {
  std::array<char, 256> bytes{};
  for (int b = 0; b < 256; ++b) {
    const auto c = static_cast<char>(b);
    const bool name_byte = kByteKinds[static_cast<std::size_t>(b)] == ByteKind::kName;
    bytes[static_cast<std::size_t>(b)] = name_byte ? ascii_upper(c) : '\0';
  }
  return bytes;
}();

// Where shape_component finds a component that the rules refuse.
constexpr std::size_t kBadComponent = std::string_view::npos;

// Appends the component of name that starts at `from` and runs to the next separator or the
// name's end, upper-cased and shaped to the 8-byte name part and 3-byte extension: a ninth name
// byte starts the extension behind an inserted period, extension bytes after the third are
// dropped, and a second period, inserted or typed, makes the name bad, as does a forbidden byte
// anywhere in it, dropped or not. Gives where the component ends, or kBadComponent with out as
// it was.
std::size_t shape_component(std::string_view name, std::size_t from, Bytes& out) {
  char shaped[kNamePartLength + 1 + kExtensionLength];
  std::size_t size = 0;
  std::size_t room = kNamePartLength;  // the bytes that the part being shaped still takes
  bool in_extension = false;
  std::size_t at = from;
  for (; at < name.size(); ++at) {
    const char typed = name[at];
    const char c = kComponentBytes[static_cast<unsigned char>(typed)];
    if (c != '\0') {
      if (room > 0) {
        shaped[size++] = c;
        --room;
      } else if (!in_extension) {
        in_extension = true;
        shaped[size++] = '.';
        shaped[size++] = c;
        room = kExtensionLength - 1;
      }
      continue;
    }
    const ByteKind kind = kind_of(typed);
    if (kind == ByteKind::kSeparator) break;
    if (kind == ByteKind::kForbidden) return kBadComponent;
    // A period.
    if (in_extension) return kBadComponent;
    in_extension = true;
    shaped[size++] = '.';
    room = kExtensionLength;
  }
  out.append(shaped, size);
  return at;
}

}  // namespace

const Device* classify_name(const Bytes& name) {
  if (name.size() < kDeviceWordLength + 1 || name[kDeviceWordLength] != kDeviceColon) {
    return nullptr;
  }
  Bytes word;
  for (std::size_t i = 0; i < kDeviceWordLength; ++i) word.push_back(ascii_upper(name[i]));
  return device_for_word(word);
}

Cause missing_drive_cause(const DriveState& drives, char drive) {
  const bool letter = drive >= 'A' && drive <= 'Z';
  if (letter && drives.mapping_not_a_directory[drive - 'A']) return Cause::kDriveNotADirectory;
  if (drives.working_directory_gone && drive == drives.current_drive)
    return Cause::kNoWorkingDirectory;
  return Cause::kNoSuchDrive;
}

namespace {

// whole_components of a directory that is not made of whole components alone.
constexpr std::size_t kSomeEmpty = SIZE_MAX;

// The backslashes of a current directory made of whole components alone (one at least, none
// empty: no backslash at either end, no two together), or kSomeEmpty for any other, the root's
// "" among them.
std::size_t whole_components(std::string_view directory) {
  if (directory.empty()) return kSomeEmpty;
  if (directory.front() == '\\' || directory.back() == '\\') return kSomeEmpty;
  std::size_t separators = 0;
  for (std::size_t i = 1; i < directory.size(); ++i) {
    if (directory[i] != '\\') continue;
    if (directory[i - 1] == '\\') return kSomeEmpty;
    ++separators;
  }
  return separators;
}

// Why a name cannot be resolved.
struct Refusal {
  ErrorCode code = ErrorCode::kBadFileName;
  Cause cause = Cause::kNone;
  char drive = 0;  // the missing drive of a 68
};

// The resolved name into `resolved` (its room kept, its bytes replaced), or false with *refusal
// set where the rules refuse it. The name is built in place, each component followed by its
// separator as typed; ".." takes the last one back off.
bool resolve(const Bytes& name, const DriveState& drives, Bytes& resolved, Refusal* refusal) {
  const auto refused = [&](ErrorCode code, Cause cause = Cause::kNone, char missing = 0) {
    *refusal = {code, cause, missing};
    return false;
  };
  // The drive, typed or current.
  std::size_t next = 0;
  char drive = drives.current_drive;
  if (name.size() > kDriveColonPosition && name[kDriveColonPosition] == ':') {
    drive = ascii_upper(name[0]);
    next = kDriveColonPosition + 1;
  }
  resolved.clear();
  resolved.reserve(kMaxResolvedName);
  resolved.push_back(drive);
  resolved.push_back(':');

  // Then the root separator as typed, or the drive's current directory in front of a
  // relative name. Only a relative name needs the drive to exist: an absolute name on a
  // missing drive goes on to the file system, which finds no such path.
  // The components in place: those of the current directory, then the name's own. A name's
  // component holds no separator of either kind; one of the current directory holds no
  // backslash, which is all that follows it.
  std::size_t directory_components = 0;
  std::size_t name_components = 0;
  if (next < name.size() && is_separator(name[next])) {
    resolved.push_back(name[next]);
    ++next;
  } else {
    const bool letter = drive >= 'A' && drive <= 'Z';
    if (!letter || !drives.current_directory[drive - 'A'])
      return refused(ErrorCode::kDeviceUnavailable, missing_drive_cause(drives, drive), drive);
    resolved.push_back('\\');
    // The current directory is the host's own spelling: taken as it stands, never shaped.
    const Bytes& directory = *drives.current_directory[drive - 'A'];
    // One made of whole components, as the host's working directory below the root always is,
    // goes in at once; the loop below takes any other component by component.
    const std::size_t separators = whole_components(directory);
    if (separators != kSomeEmpty) {
      resolved.append(directory);
      resolved.push_back('\\');
      directory_components = separators + 1;
    }
    std::size_t start = separators != kSomeEmpty ? directory.size() : 0;
    while (start < directory.size()) {
      std::size_t end = directory.find('\\', start);
      if (end == Bytes::npos) end = directory.size();
      if (end > start) {
        resolved.append(directory, start, end - start);
        resolved.push_back('\\');
        ++directory_components;
      }
      start = end + 1;
    }
  }
  // Takes the last component and its separator back off.
  const auto drop_last = [&] {
    const std::size_t separator = resolved.size() - 1;
    std::size_t start = separator;
    if (name_components > 0) {
      while (!is_separator(resolved[start - 1])) --start;
      --name_components;
    } else {
      while (resolved[start - 1] != '\\') --start;
      --directory_components;
    }
    resolved.resize(start);
  };

  // Then the name's own components, one at a time: upper case, forbidden bytes, "." and "..",
  // the 8.3 shape. Every refusal here is the same bad name, whichever rule a component breaks
  // first.
  while (next < name.size()) {  // at the end: the name ends with a separator, or after the drive
    if (name[next] != '.') {
      // A component with no period in front, shaped as it is found.
      const std::size_t end = shape_component(name, next, resolved);
      if (end == kBadComponent) return refused(ErrorCode::kBadFileName);
      if (end < name.size()) resolved.push_back(name[end]);
      ++name_components;
      next = end + 1;
      continue;
    }
    std::size_t end = next;
    while (end < name.size() && !is_separator(name[end])) ++end;
    const bool last = end == name.size();
    const std::string_view raw(name.data() + next, end - next);
    if (raw == "." || raw == "..") {
      const bool any = directory_components + name_components > 0;
      if (raw == ".." && !any) return refused(ErrorCode::kBadFileName);
      if (raw == "..") drop_last();
      // A name that ends in "." or ".." names the directory itself, without a separator
      // after it.
      if (last && directory_components + name_components > 0) resolved.pop_back();
    } else {
      return refused(ErrorCode::kBadFileName);  // a period first, then more than ".."
    }
    next = end + 1;
  }

  // The limit holds for the whole name, the current directory included.
  if (resolved.size() > kMaxResolvedName)
    return refused(ErrorCode::kBadFileName, Cause::kNameTooLong);
  return true;
}

}  // namespace

Bytes resolve_name(const Bytes& name, const DriveState& drives) {
  Bytes resolved;
  resolve_name_into(name, drives, resolved);
  return resolved;
}

void resolve_name_into(const Bytes& name, const DriveState& drives, Bytes& resolved) {
  Refusal refusal;
  if (!resolve(name, drives, resolved, &refusal)) {
    resolved.clear();
    refuse(refusal.code, name, refusal.cause, refusal.drive);
  }
}

std::optional<Bytes> resolve_name_quietly(const Bytes& name, const DriveState& drives) {
  Refusal refusal;
  Bytes resolved;
  if (!resolve(name, drives, resolved, &refusal)) return std::nullopt;
  return resolved;
}

}  // namespace veskar
