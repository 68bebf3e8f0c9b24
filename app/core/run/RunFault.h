// A failure of a run with its kind and the system's or the archiver's
// number, thrown where it is found, so that the end of a run tells the
// front end what happened without reading its words.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

#include "app/core/run/RunEvents.h"

namespace book {

class ERunFault : public std::runtime_error {
 public:
  ERunFault(TErrorKind kind, const std::string& text, int code = 0, std::string file = {})
      : std::runtime_error(text), Kind_(kind), Code_(code), File_(std::move(file)) {}
  TErrorKind Kind() const { return Kind_; }
  int Code() const { return Code_; }
  const std::string& File() const { return File_; }

 private:
  TErrorKind Kind_;
  int Code_;
  std::string File_;
};

// The error the exception being handled stands for (call inside a catch).
// need: the bytes the run needed on the output's file system (0: not yet
// known); a write that found the disk full then says how much the run
// needed and how much is free, measured in midletsDir.
TRunError CurrentRunError(uint64_t need, const std::string& midletsDir);

}  // namespace book
