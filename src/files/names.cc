#include "files/names.h"

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "base/error.h"
#include "text/ascii.h"

namespace veskar {

namespace {

// A device word is four letters and a colon: the colon is the fifth byte.
constexpr std::size_t kDeviceWordLength = 4;
constexpr char kDeviceColon = ':';

// The drive of a name: its first byte, when the second byte is a colon.
constexpr std::size_t kDriveColonPosition = 1;

// Each component is a name part of at most 8 bytes and an extension of at most 3.
constexpr std::size_t kNamePartLength = 8;
constexpr std::size_t kExtensionLength = 3;

// A name that the rules refuse: the error names the rule's stage and the name as given.
[[noreturn]] void refuse(ErrorCode code, const Bytes& name, Cause cause = Cause::kNone) {
  ErrorContext context;
  context.operation = Operation::kResolve;
  context.given_name = name;
  context.cause = cause;
  raise(code, std::move(context));
}

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

// Bytes that no file name may hold: control bytes, the bytes that the command line and the
// file system give a meaning of their own, and the two wildcards.
bool is_forbidden(char c) {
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

// One component of the path being built, with the separator that followed it ("" for none).
struct Component {
  Bytes bytes;
  char separator_after = 0;  // 0: none
};

// Shapes one component to the 8-byte name part and 3-byte extension: a ninth name byte starts
// the extension behind an inserted period, extension bytes after the third are dropped, and a
// second period, inserted or typed, makes the name bad.
std::optional<Bytes> shape_component(const Bytes& raw) {
  Bytes out;
  std::size_t name_bytes = 0;
  std::size_t extension_bytes = 0;
  bool in_extension = false;
  for (const char c : raw) {
    if (c == '.') {
      if (in_extension) return std::nullopt;
      in_extension = true;
      out.push_back('.');
    } else if (!in_extension) {
      if (name_bytes < kNamePartLength) {
        out.push_back(c);
        ++name_bytes;
      } else {
        in_extension = true;
        out.push_back('.');
        out.push_back(c);
        extension_bytes = 1;
      }
    } else if (extension_bytes < kExtensionLength) {
      out.push_back(c);
      ++extension_bytes;
    }
  }
  return out;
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
  return letter && drives.mapping_not_a_directory[drive - 'A'] ? Cause::kDriveNotADirectory
                                                               : Cause::kNoSuchDrive;
}

namespace {

// Why a name cannot be resolved.
struct Refusal {
  ErrorCode code = ErrorCode::kBadFileName;
  Cause cause = Cause::kNone;
};

// The resolved name, or no value with *refusal set where the rules refuse it.
std::optional<Bytes> resolve(const Bytes& name, const DriveState& drives, Refusal* refusal) {
  const auto refused = [&](ErrorCode code, Cause cause = Cause::kNone) {
    *refusal = {code, cause};
    return std::nullopt;
  };
  // The drive, typed or current.
  std::size_t next = 0;
  char drive = drives.current_drive;
  if (name.size() > kDriveColonPosition && name[kDriveColonPosition] == ':') {
    drive = ascii_upper(name[0]);
    next = kDriveColonPosition + 1;
  }
  Bytes prefix;
  prefix.push_back(drive);
  prefix.push_back(':');

  // Then the root separator as typed, or the drive's current directory in front of a
  // relative name. Only a relative name needs the drive to exist: an absolute name on a
  // missing drive goes on to the file system, which finds no such path.
  std::vector<Component> components;
  if (next < name.size() && is_separator(name[next])) {
    prefix.push_back(name[next]);
    ++next;
  } else {
    const bool letter = drive >= 'A' && drive <= 'Z';
    if (!letter || !drives.current_directory[drive - 'A'])
      return refused(ErrorCode::kDeviceUnavailable, missing_drive_cause(drives, drive));
    prefix.push_back('\\');
    // The current directory is the host's own spelling: taken as it stands, never shaped.
    const Bytes& directory = *drives.current_directory[drive - 'A'];
    std::size_t start = 0;
    while (start < directory.size()) {
      std::size_t end = directory.find('\\', start);
      if (end == Bytes::npos) end = directory.size();
      if (end > start) components.push_back({directory.substr(start, end - start), '\\'});
      start = end + 1;
    }
  }

  // Then the name's own components, one at a time: upper case, forbidden bytes, "." and "..",
  // the 8.3 shape.
  while (next <= name.size()) {
    std::size_t end = next;
    while (end < name.size() && !is_separator(name[end])) ++end;
    const bool last = end == name.size();
    if (last && end == next) break;  // the name ends with a separator, or after the drive
    Bytes raw;
    for (std::size_t i = next; i < end; ++i) {
      if (is_forbidden(name[i])) return refused(ErrorCode::kBadFileName);
      raw.push_back(ascii_upper(name[i]));
    }
    const char separator = last ? 0 : name[end];
    if (raw == "." || raw == "..") {
      if (raw == ".." && !components.empty())
        components.pop_back();
      else if (raw == "..")
        return refused(ErrorCode::kBadFileName);
      // A name that ends in "." or ".." names the directory itself, without a separator
      // after it.
      if (last && !components.empty()) components.back().separator_after = 0;
    } else if (!raw.empty() && raw[0] == '.') {
      return refused(ErrorCode::kBadFileName);
    } else {
      std::optional<Bytes> shaped = shape_component(raw);
      if (!shaped) return refused(ErrorCode::kBadFileName);
      components.push_back({std::move(*shaped), separator});
    }
    next = end + 1;
  }

  Bytes resolved = prefix;
  for (const Component& c : components) {
    resolved += c.bytes;
    if (c.separator_after != 0) resolved.push_back(c.separator_after);
  }
  // The limit holds for the whole name, the current directory included.
  if (resolved.size() > kMaxResolvedName)
    return refused(ErrorCode::kBadFileName, Cause::kNameTooLong);
  return resolved;
}

}  // namespace

Bytes resolve_name(const Bytes& name, const DriveState& drives) {
  Refusal refusal;
  std::optional<Bytes> resolved = resolve(name, drives, &refusal);
  if (!resolved) refuse(refusal.code, name, refusal.cause);
  return std::move(*resolved);
}

std::optional<Bytes> resolve_name_quietly(const Bytes& name, const DriveState& drives) {
  Refusal refusal;
  return resolve(name, drives, &refusal);
}

}  // namespace veskar
