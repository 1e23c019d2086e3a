#include "areas/area_record.h"

namespace veskar {

namespace {

// The bytes of a field in front of its first NUL. A field without a NUL gives position 0 and
// so a count of -1, which the left substring refuses with error 5.
Bytes text_before_nul(const AreaRecord& record, int offset, int field_length) {
  const Bytes field = field_string(record + offset, static_cast<std::size_t>(field_length));
  const std::int16_t nul = position(field, one_byte_string(0));
  return left(field, static_cast<std::int16_t>(nul - 1));
}

}  // namespace

float count_records(std::int32_t file_length) {
  // 32-bit integer division, remainder dropped; the quotient (below 2^24 for any length below
  // 2^31) is held exactly in single precision.
  return static_cast<float>(file_length / kRecordLength);
}

AreaTexts take_area_texts(const AreaRecord& record) {
  AreaTexts texts;
  texts.areaDescription = text_before_nul(record, kDescriptionOffset, kDescriptionField);
  texts.paddedDescription = join(
      texts.areaDescription,
      blank_string(static_cast<std::int16_t>(kPaddedDescription - length(texts.areaDescription))));
  texts.listingPath = text_before_nul(record, kPathOffset, kPathField);
  return texts;
}

}  // namespace veskar
