#pragma once
// The data layer's errors. Each driver converts its library's own errors into
// these in one place. Messages read "the engine's words" and, on a further line,
// the back-end's own text where it has one. No message ever holds a password.

#include <string>

#include "platform/base/Exception.h"

namespace platform::data {

class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EDatabaseError"; }
};

// What kind of failure the engine met: callers and tests branch on this, never
// on the text.
enum class ErrorCategory {
  General,
  NotFound,       // directory, table, column or alias
  TypeMismatch,
  RecordLocked,
  RecordChanged,  // the row differs from the one the cursor presented
  ValueTooLong,
  Corrupt,        // a damaged table file
  Unsupported,    // e.g. an encrypted table, an index over a written field
  Connection,     // a server that can't be reached, or went away
  Login,
  ReadOnly,
  DiskFull,
};

class EDBEngineError : public EDatabaseError {
 public:
  EDBEngineError(ErrorCategory category, std::string message, int nativeCode = 0,
                 std::string sqlState = {})
      : EDatabaseError(std::move(message)),
        category_(category),
        nativeCode_(nativeCode),
        sqlState_(std::move(sqlState)) {}
  const char* ClassName() const noexcept override { return "EDBEngineError"; }

  ErrorCategory Category() const noexcept { return category_; }
  int NativeCode() const noexcept { return nativeCode_; }
  const std::string& SqlState() const noexcept { return sqlState_; }
  // The cursor row the error concerns, when a back-end reports it for a row
  // other than the current one (see Driver.h); -1 otherwise.
  int Row() const noexcept { return row_; }
  EDBEngineError& AtRow(int row) noexcept { row_ = row; return *this; }

 private:
  ErrorCategory category_;
  int row_ = -1;
  int nativeCode_;
  std::string sqlState_;
};

// The engine's words for the failures every back-end shares.
inline constexpr const char* kRecordLocked = "Record locked by another user.";
inline constexpr const char* kRecordChanged =
    "Couldn't perform the edit because another user changed the record.";
inline constexpr const char* kConnectionLost = "Lost the connection to the database server";

// A server that went away while in use: kConnectionLost, what was being done, then the detail.
std::string ConnectionLostText(const std::string& doing, const std::string& detail);

std::string TypeMismatchText(const std::string& field, const std::string& expecting,
                             const std::string& actual);
std::string FieldNotFoundText(const std::string& field);
std::string ValueTooLongText(const std::string& field, size_t length, size_t columnSize);

// "words" alone, or "words" + newline + the back-end's own text.
std::string WithDetail(const std::string& words, const std::string& detail);

}  // namespace platform::data
