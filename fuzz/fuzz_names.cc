// Name classification and resolution over arbitrary names and drive states.
//
// Input: the current drive, a byte saying which drives exist, the length and the bytes of
// the current directory (built of name bytes and backslashes), then the name. Checks: a name
// is a device exactly when its fifth byte is a colon and its first four spell a device word
// in any letter case; resolution gives a name or error 64 or 68 and nothing else; a resolved
// name is at most 129 bytes, starts with a drive byte, a colon and a separator, holds no
// lower-case letter, and after the drive none of the bytes that a name may not hold; and it
// resolves to itself. The drive byte is taken over as typed: one that is not a letter names
// no drive, so an absolute name on it resolves and the file system finds no such path.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "files/devices.h"
#include "files/names.h"
#include "fuzz/check.h"

namespace {

constexpr std::array<std::string_view, 9> kDeviceWords = {"KYBD", "SCRN", "CONS", "COM1", "COM2",
                                                          "LPT1", "LPT2", "LPT3", "PIPE"};

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return u;
}

bool names_a_device(const std::string& name) {
  if (name.size() < 5 || name[4] != ':') return false;
  const std::string word = upper(std::string_view(name).substr(0, 4));
  for (std::string_view w : kDeviceWords) {
    if (w == word) return true;
  }
  return false;
}

bool forbidden(unsigned char c) {
  return c < 32 ||
         std::string_view("\"+,:;<=>[]|*?").find(static_cast<char>(c)) != std::string_view::npos;
}

// A current directory of components of 1 to 8 name bytes, joined by backslashes.
std::string directory_of(const std::uint8_t* bytes, std::size_t n) {
  static constexpr std::string_view kNameBytes = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-";
  std::string dir;
  std::size_t component = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const bool separator = bytes[i] % 8 == 0 || component == 8;
    if (separator && component > 0) {
      dir += '\\';
      component = 0;
      continue;
    }
    dir += kNameBytes[bytes[i] % kNameBytes.size()];
    ++component;
  }
  if (!dir.empty() && dir.back() == '\\') dir.pop_back();
  return dir;
}

std::optional<veskar::Bytes> resolved(const veskar::Bytes& name, const veskar::DriveState& drives,
                                      int* error) {
  try {
    return veskar::resolve_name(name, drives);
  } catch (const veskar::Error& e) {
    *error = veskar::error_number(e.code);
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  veskar::DriveState drives;
  drives.current_drive = static_cast<char>('A' + data[0] % 26);
  const std::size_t dir_length = data[2] % 160;
  if (size < 3 + dir_length) return 0;
  const std::string dir = directory_of(data + 3, dir_length);
  // The current drive always exists (a run without one stops before any name is resolved);
  // C: and D: exist by the bits of the second byte, at their root.
  drives.current_directory[static_cast<std::size_t>(drives.current_drive - 'A')] = dir;
  if ((data[1] & 1) != 0 && drives.current_drive != 'C') drives.current_directory['C' - 'A'] = "";
  if ((data[1] & 2) != 0 && drives.current_drive != 'D') drives.current_directory['D' - 'A'] = "";
  const veskar::Bytes name(reinterpret_cast<const char*>(data + 3 + dir_length),
                           size - 3 - dir_length);
  if (name.empty()) return 0;  // the open refuses an empty name before these rules

  const veskar::Device* device = veskar::classify_name(name);
  FUZZ_CHECK((device != nullptr) == names_a_device(name), "\"%s\": classified as a device: %d",
             name.c_str(), device != nullptr);
  if (device != nullptr) {
    FUZZ_CHECK(device->word == upper(std::string_view(name).substr(0, 4)),
               "\"%s\" gives the device %.*s", name.c_str(), static_cast<int>(device->word.size()),
               device->word.data());
    return 0;
  }
  int error = 0;
  const std::optional<veskar::Bytes> r = resolved(name, drives, &error);
  if (!r) {
    FUZZ_CHECK(error == 64 || error == 68, "\"%s\" raises error %d", name.c_str(), error);
    return 0;
  }
  FUZZ_CHECK(r->size() <= veskar::kMaxResolvedName, "\"%s\" resolves to %zu bytes", name.c_str(),
             r->size());
  FUZZ_CHECK(r->size() >= 3 && (*r)[1] == ':' && ((*r)[2] == '\\' || (*r)[2] == '/'),
             "\"%s\" resolves to \"%s\", not a complete name", name.c_str(), r->c_str());
  for (std::size_t i = 0; i < r->size(); ++i) {
    const auto c = static_cast<unsigned char>((*r)[i]);
    FUZZ_CHECK(!(c >= 'a' && c <= 'z'), "\"%s\" resolves to \"%s\" with a lower-case letter",
               name.c_str(), r->c_str());
    FUZZ_CHECK(i < 2 || !forbidden(c), "\"%s\" resolves to \"%s\", byte %zu (%d) forbidden",
               name.c_str(), r->c_str(), i, c);
  }
  int again_error = 0;
  const std::optional<veskar::Bytes> again = resolved(*r, drives, &again_error);
  FUZZ_CHECK(again && *again == *r,
             "\"%s\" resolves to \"%s\", which resolves to \"%s\" (error %d)", name.c_str(),
             r->c_str(), again ? again->c_str() : "", again_error);
  return 0;
}
