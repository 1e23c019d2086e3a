/*
 * Checks the record count and the field cutting on records built in memory, with no file involved.
 * Each cutting test fills a record with a non-NUL byte, lays its two fields over that and compares
 * the texts taken or the error number raised.
 */
#include "areas/area_record.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/expect_error.h"

namespace veskar {
namespace {

// A record whose bytes outside the two fields are not zero, to show they are never read.
struct Record {
  AreaRecord bytes;
  Record() { std::memset(bytes, 0xA5, sizeof bytes); }
  Record& description(const Bytes& field) {
    // Copies just the bytes given, with no bounds check, so the rest of the field keeps what it
    // held before.
    std::memcpy(bytes + kDescriptionOffset, field.data(), field.size());
    return *this;
  }
  Record& path(const Bytes& field) {
    std::memcpy(bytes + kPathOffset, field.data(), field.size());
    return *this;
  }
};

// The text must be shorter than the field, or the resize cuts its NUL off.
Bytes nul_then(const Bytes& text, char fill, std::size_t field) {
  Bytes f = text + Bytes(1, '\0');
  f.resize(field, fill);
  return f;
}

TEST(CountRecords, WholeRecordsOnly) {
  const struct {
    std::int32_t length;
    // The last length is 1677721 records and 767 bytes over.
    float count;
  } rows[] = {{0, 0}, {1279, 0}, {1280, 1}, {2559, 1}, {2560, 2}, {2561, 2}, {2147483647, 1677721}};
  for (const auto& r : rows) EXPECT_EQ(count_records(r.length), r.count) << r.length;
}

TEST(TakeAreaTexts, CutsBeforeTheFirstNul) {
  Record r;
  r.description(nul_then("Uploads", 'x', kDescriptionField))
      .path(nul_then("LISTS\\UPLOADS.LST", 'y', kPathField));
  const AreaTexts t = take_area_texts(r.bytes);
  EXPECT_EQ(t.areaDescription, "Uploads");
  EXPECT_EQ(t.paddedDescription, "Uploads" + Bytes(33, ' '));
  EXPECT_EQ(t.listingPath, "LISTS\\UPLOADS.LST");
}

TEST(TakeAreaTexts, FullAndEmptyFields) {
  Record r;
  const Bytes forty(40, 'D');
  const Bytes eighty(80, 'P');
  r.description(forty + Bytes(1, '\0')).path(eighty + Bytes(1, '\0'));
  AreaTexts t = take_area_texts(r.bytes);
  EXPECT_EQ(t.paddedDescription, forty);  // no blank added
  EXPECT_EQ(t.listingPath, eighty);

  // The path's one NUL lands on its first byte; the 79 P's after it stay and must be ignored.
  r.description(Bytes(kDescriptionField, '\0')).path(Bytes(1, '\0'));
  t = take_area_texts(r.bytes);
  EXPECT_EQ(t.areaDescription, "");
  EXPECT_EQ(t.paddedDescription, Bytes(40, ' '));
  EXPECT_EQ(t.listingPath, "");  // the open refuses it later with error 52
}

TEST(TakeAreaTexts, FieldWithoutNulIsError5) {
  Record r;
  // One field is good in each half, so the error can come only from the other.
  r.description(Bytes(kDescriptionField, 'D')).path(nul_then("X.LST", 'y', kPathField));
  EXPECT_RAISES(take_area_texts(r.bytes), 5);
  r.description(nul_then("Uploads", 'x', kDescriptionField)).path(Bytes(kPathField, 'P'));
  EXPECT_RAISES(take_area_texts(r.bytes), 5);
}

}  // namespace
}  // namespace veskar
