// The board's file-area database, FAREA.DAT: fixed 1280-byte records with no header.
// take_area_texts takes an area's description and listing path from its record; error 5
// "Illegal function call" for a field without a NUL.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "text/bytes.h"

namespace veskar {

// Record n (from 1) occupies file bytes (n - 1) * 1280 to n * 1280 - 1. Offsets from the
// start of a record:
//
//   offset      length  content
//   0           6       not read
//   6           41      area description, ended by the first NUL inside the field
//   6 + 41      162     not read
//   209         81      listing-file path (a DOS path), ended by the first NUL in the field
//   209 + 81    990     not read
constexpr int kRecordLength = 1280;
constexpr int kDescriptionOffset = 6;
constexpr int kDescriptionField = 41;  // 40 bytes of text at most, then the NUL
constexpr int kPathOffset = 209;
constexpr int kPathField = 81;          // 80 bytes of path at most, then the NUL
constexpr int kPaddedDescription = 40;  // the description column of the bulletin

// The database's name: areaDataDir joined directly with this, no separator added.
inline const Bytes kDatabaseFileName = "FAREA.DAT";

using AreaRecord = std::uint8_t[kRecordLength];

struct AreaTexts {
  Bytes areaDescription;    // 0 to 40 bytes
  Bytes paddedDescription;  // exactly 40 bytes
  Bytes listingPath;        // 0 to 80 bytes
};

// The number of whole records in a file of this length: a trailing part shorter than a
// record is no record.
float count_records(std::int32_t file_length);

// Cuts both fields before their first NUL and pads the description with blanks to 40 bytes.
// Error 5 for a field without a NUL; the description is taken first, so a record with neither
// NUL fails on the description.
AreaTexts take_area_texts(const AreaRecord& record);
// The listing path of a record's bytes (kRecordLength of them), as take_area_texts takes it,
// without raising: no value where the field holds no NUL.
std::optional<std::string_view> listing_path_of(const std::uint8_t* record);
// The same into texts, whose strings keep their room from one area to the next. On an error
// the texts already taken stand and the rest are as they were.
void take_area_texts(const AreaRecord& record, AreaTexts& texts);

}  // namespace veskar
