#include "files/names.h"

#include <cstddef>
#include <string_view>
#include <vector>

#include "base/error.h"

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

struct DeviceEntry {
  std::string_view word;
  DeviceWord device;
};

constexpr DeviceEntry kDeviceWords[] = {
    {"KYBD", DeviceWord::kKybd}, {"SCRN", DeviceWord::kScrn}, {"CONS", DeviceWord::kCons},
    {"COM1", DeviceWord::kCom1}, {"COM2", DeviceWord::kCom2}, {"LPT1", DeviceWord::kLpt1},
    {"LPT2", DeviceWord::kLpt2}, {"LPT3", DeviceWord::kLpt3}, {"PIPE", DeviceWord::kPipe},
};

// Letter case is folded on a-z only: the names are code page 437 bytes, whose other letters
// the file system leaves as they are.
char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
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
Bytes shape_component(const Bytes& raw) {
  Bytes out;
  std::size_t name_bytes = 0;
  std::size_t extension_bytes = 0;
  bool in_extension = false;
  for (const char c : raw) {
    if (c == '.') {
      if (in_extension) raise(ErrorCode::kBadFileName);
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

NameClass classify_name(const Bytes& name) {
  NameClass result;
  if (name.size() < kDeviceWordLength + 1 || name[kDeviceWordLength] != kDeviceColon) {
    return result;
  }
  Bytes word;
  for (std::size_t i = 0; i < kDeviceWordLength; ++i) word.push_back(upper(name[i]));
  for (const DeviceEntry& entry : kDeviceWords) {
    if (word == entry.word) {
      result.device = entry.device;
      result.option_text = name.substr(kDeviceWordLength + 1);
      return result;
    }
  }
  return result;
}

Bytes resolve_name(const Bytes& name, const DriveState& drives) {
  // The drive, typed or current.
  std::size_t next = 0;
  char drive = drives.current_drive;
  if (name.size() > kDriveColonPosition && name[kDriveColonPosition] == ':') {
    drive = upper(name[0]);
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
    if (!letter || !drives.current_directory[drive - 'A']) raise(ErrorCode::kDeviceUnavailable);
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
      if (is_forbidden(name[i])) raise(ErrorCode::kBadFileName);
      raw.push_back(upper(name[i]));
    }
    const char separator = last ? 0 : name[end];
    if (raw == "." || raw == "..") {
      if (raw == ".." && !components.empty())
        components.pop_back();
      else if (raw == "..")
        raise(ErrorCode::kBadFileName);
      // A name that ends in "." or ".." names the directory itself, without a separator
      // after it.
      if (last && !components.empty()) components.back().separator_after = 0;
    } else if (!raw.empty() && raw[0] == '.') {
      raise(ErrorCode::kBadFileName);
    } else {
      components.push_back({shape_component(raw), separator});
    }
    next = end + 1;
  }

  Bytes resolved = prefix;
  for (const Component& c : components) {
    resolved += c.bytes;
    if (c.separator_after != 0) resolved.push_back(c.separator_after);
  }
  // The limit holds for the whole name, the current directory included.
  if (resolved.size() > kMaxResolvedName) raise(ErrorCode::kBadFileName);
  return resolved;
}

}  // namespace veskar
