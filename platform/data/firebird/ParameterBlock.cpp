/*
 * Fills database and transaction parameter blocks through the client library's builder, which owns
 * the bytes from the constructor until the destructor disposes of it. Each builder call gets a
 * fresh Status, and Check turns an error state left there into an exception. A caller adds its
 * tags first and then passes Buffer and Length together to the client library, while the block is
 * still alive.
 */
#include "platform/data/firebird/ParameterBlock.h"

#include <firebird/Interface.h>

#include <cstring>

#include "platform/data/firebird/Error.h"
#include "platform/data/firebird/ClientLibrary.h"

namespace platform::data::firebird {

namespace {

// One status object per call, released with it.
class Status {
 public:
  // The wrapper is built on status_, so status_ must be declared, and thereby initialised, before
  // it.
  Status() : status_(Client().fb_get_master_interface()->getStatus()), wrapper_(status_) {}
  ~Status() { status_->dispose(); }
  Status(const Status&) = delete;
  Status& operator=(const Status&) = delete;
  Firebird::CheckStatusWrapper* get() { return &wrapper_; }
  void Check(const char* words) {
    if (wrapper_.getState() & Firebird::IStatus::STATE_ERRORS)
      ThrowStatus(wrapper_.getErrors(), words);
  }

 private:
  Firebird::IStatus* status_;
  Firebird::CheckStatusWrapper wrapper_;
};

}  // namespace

ParameterBlock::ParameterBlock(Kind kind) {
  Status status;
  const unsigned builderKind =
      kind == Database ? Firebird::IXpbBuilder::DPB : Firebird::IXpbBuilder::TPB;
  builder_ = Client().fb_get_master_interface()->getUtilInterface()->getXpbBuilder(
      status.get(), builderKind, nullptr, 0);
  status.Check("Cannot build a parameter block");
}

// The bytes are cleared before dispose, which ends the life of the buffer. Errors left in the
// status are not checked here, because an exception leaving a destructor would end the program.
ParameterBlock::~ParameterBlock() {
  // A database block holds the password.
  Status status;
  if (const unsigned length = builder_->getBufferLength(status.get()); length > 0)
    ::explicit_bzero(const_cast<unsigned char*>(builder_->getBuffer(status.get())), length);
  builder_->dispose();
}

void ParameterBlock::Tag(unsigned char tag) {
  Status status;
  builder_->insertTag(status.get(), tag);
  status.Check("Cannot build a parameter block");
}

void ParameterBlock::Int(unsigned char tag, int value) {
  Status status;
  builder_->insertInt(status.get(), tag, value);
  status.Check("Cannot build a parameter block");
}

void ParameterBlock::String(unsigned char tag, const std::string& value) {
  Status status;
  builder_->insertBytes(status.get(), tag, value.data(), static_cast<unsigned>(value.size()));
  status.Check("Cannot build a parameter block");
}

// The pointer leads into the builder's memory, so it must not outlive the block.
const char* ParameterBlock::Buffer() const {
  Status status;
  const unsigned char* buffer = builder_->getBuffer(status.get());
  status.Check("Cannot build a parameter block");
  return reinterpret_cast<const char*>(buffer);
}

short ParameterBlock::Length() const {
  Status status;
  const unsigned length = builder_->getBufferLength(status.get());
  status.Check("Cannot build a parameter block");
  return static_cast<short>(length);
}

}  // namespace platform::data::firebird
