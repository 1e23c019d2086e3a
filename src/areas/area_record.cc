#include "areas/area_record.h"

#include <cstring>
#include <optional>
#include <string_view>

#include "base/error.h"

namespace veskar {

namespace {

// The bytes of a field in front of its first NUL; no value for a field without one.
std::optional<std::string_view> text_before_nul(const std::uint8_t* record, int offset,
                                                int field_length) {
  const auto* field = reinterpret_cast<const char*>(record + offset);
  const auto* nul =
      static_cast<const char*>(std::memchr(field, 0, static_cast<std::size_t>(field_length)));
  if (nul == nullptr) return std::nullopt;
  return std::string_view(field, static_cast<std::size_t>(nul - field));
}

// The same into text. A field without a NUL is error 5: its NUL's position is taken as 0, and
// the left substring refuses the count of -1 that gives.
void take_text_before_nul(const AreaRecord& record, int offset, int field_length, Bytes& text) {
  const std::optional<std::string_view> before = text_before_nul(record, offset, field_length);
  if (!before) raise(ErrorCode::kIllegalFunctionCall);
  assign_in_place(text, *before);
}

}  // namespace

std::optional<std::string_view> listing_path_of(const std::uint8_t* record) {
  return text_before_nul(record, kPathOffset, kPathField);
}

float count_records(std::int32_t file_length) {
  // 32-bit integer division, remainder dropped; the quotient (below 2^24 for any length below
  // 2^31) is held exactly in single precision.
  return static_cast<float>(file_length / kRecordLength);
}

AreaTexts take_area_texts(const AreaRecord& record) {
  AreaTexts texts;
  take_area_texts(record, texts);
  return texts;
}

void take_area_texts(const AreaRecord& record, AreaTexts& texts) {
  take_text_before_nul(record, kDescriptionOffset, kDescriptionField, texts.areaDescription);
  assign_in_place(texts.paddedDescription, texts.areaDescription,
                  static_cast<std::int16_t>(kPaddedDescription - length(texts.areaDescription)));
  take_text_before_nul(record, kPathOffset, kPathField, texts.listingPath);
}

}  // namespace veskar
