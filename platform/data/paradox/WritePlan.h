#pragma once
// Planning an in-place update of one record: which bytes go where. Pure: it
// reads nothing and writes nothing, so it can be checked on its own.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/data/Driver.h"
#include "platform/data/paradox/Format.h"

namespace platform::data::paradox {

struct Patch {
  uint64_t offset;    // in the file
  std::string bytes;  // the whole field, zero-padded
};

// The stored bytes of an Alpha value: the text, then zeros to the column's
// length; no value is all zeros. A text longer than the column is an
// EDBEngineError(ValueTooLong), never cut.
std::string EncodeAlpha(const FieldInfo& field, const FieldValue& value);

// The value stored in an Alpha column's bytes: the text up to the first NUL;
// none when that is empty.
FieldValue DecodeAlpha(const uint8_t* bytes, size_t length);
// The same into `value`, reusing its string.
void DecodeAlphaInto(const uint8_t* bytes, size_t length, FieldValue& value);
// Whether DecodeAlpha(bytes, length) equals `value`, without building it.
bool HoldsAlpha(const uint8_t* bytes, size_t length, const FieldValue& value);
// Throws EDBEngineError(ValueTooLong) when `value` does not fit the column.
void CheckAlphaFits(const FieldInfo& field, const FieldValue& value);
// Appends the column's stored bytes for a value that fits: the text, then zeros.
void AppendAlpha(const FieldInfo& field, const FieldValue& value, std::string& out);

// Patches for the record at `recordOffset` so that column columns[j] holds
// values[j]. Only values that differ from presented[j] are written. Every
// value is checked before any patch is made: on error, nothing is planned.
std::vector<Patch> PlanWrite(const TableHeader& header, uint64_t recordOffset,
                             const std::vector<size_t>& columns, const RowValues& presented,
                             const RowValues& values);

}  // namespace platform::data::paradox
