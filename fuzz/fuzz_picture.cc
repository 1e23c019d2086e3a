// The picture formatter over arbitrary pictures and values, against the rule model of
// format/rule_model_for_tests.h, with the field text's length and bytes checked on their own.
//
// Input: one byte choosing how the value is made, eight bytes for it, then the picture. The
// field's width and grouping are read from the picture here; an empty picture, one without a
// '#', a field of 25 or more positions and a value that is not finite must give error 5.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/error.h"
#include "format/picture.h"
#include "format/rule_model_for_tests.h"
#include "fuzz/check.h"

namespace {

constexpr int kWidestField = 24;

struct Field {
  bool present = false;
  int width = 0;
  bool grouping = false;
};

Field field_of(std::string_view picture) {
  Field f;
  const std::size_t first = picture.find('#');
  if (first == std::string_view::npos) return f;
  f.present = true;
  for (std::size_t i = first; i < picture.size() && (picture[i] == '#' || picture[i] == ','); ++i) {
    ++f.width;
    f.grouping = f.grouping || picture[i] == ',';
  }
  return f;
}

// The value: its bits as they stand, or a whole number (and a half beside it) of any size, so
// that the fuzzer reaches every form of the field often.
double value_of(std::uint8_t how, const std::uint8_t* bytes, bool* as_float) {
  std::uint64_t raw;
  std::memcpy(&raw, bytes, sizeof raw);
  *as_float = (how & 1) != 0;
  double v;
  switch ((how >> 1) % 3) {
    case 0:
      v = *as_float ? std::bit_cast<float>(static_cast<std::uint32_t>(raw))
                    : std::bit_cast<double>(raw);
      break;
    case 1:
      v = static_cast<double>(raw >> (how >> 3));
      break;
    default:
      v = static_cast<double>(raw >> (how >> 3)) + 0.5;
      break;
  }
  if ((how & 0x80) != 0 && !*as_float) v = -v;
  if (*as_float) v = static_cast<double>(static_cast<float>(v));
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 9) return 0;
  bool as_float = false;
  const double value = value_of(data[0], data + 1, &as_float);
  const std::string picture(reinterpret_cast<const char*>(data + 9), size - 9);
  const Field field = field_of(picture);
  int error = 0;
  veskar::Bytes text;
  try {
    text = as_float ? veskar::pictured_number(picture, static_cast<float>(value))
                    : veskar::pictured_number(picture, value);
  } catch (const veskar::Error& e) {
    error = veskar::error_number(e.code);
  }
  if (!field.present || field.width > kWidestField || !std::isfinite(value)) {
    FUZZ_CHECK(error == 5, "picture of %zu bytes: error %d, not 5", picture.size(), error);
    return 0;
  }
  FUZZ_CHECK(error == 0, "picture of %zu bytes: error %d", picture.size(), error);
  const std::string expected = veskar::testing::model_field(field.width, field.grouping, value);
  FUZZ_CHECK(text == expected, "width %d grouping %d value %a: \"%s\", the model \"%s\"",
             field.width, field.grouping, value, text.c_str(), expected.c_str());
  // The three forms by their length: the field exactly, the short overflow form up to five
  // more, the exponential form five or six more.
  const auto width = static_cast<std::size_t>(field.width);
  if (text[0] != '%') {
    FUZZ_CHECK(text.size() == width, "\"%s\" in a field of %d", text.c_str(), field.width);
  } else if (text.find('E') == std::string::npos) {
    FUZZ_CHECK(text.size() >= 2 && text.size() <= width + 5, "\"%s\" in %d", text.c_str(),
               field.width);
  } else {
    FUZZ_CHECK(text.size() == width + 5 || text.size() == width + 6, "\"%s\" in %d", text.c_str(),
               field.width);
  }
  const std::string_view allowed = field.grouping ? " -+%E0123456789," : " -+%E0123456789";
  FUZZ_CHECK(text.find_first_not_of(allowed) == std::string::npos, "byte outside the set in \"%s\"",
             text.c_str());
  return 0;
}
