// The error raised when a record text holds a number that is not a whole number where one must
// stand (a track index, a frame offset). The running command catches it and reports it as its
// own error; what() is a readable sentence naming the offending text.
#pragma once

#include <stdexcept>
#include <string>

namespace melvaro {

class ConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace melvaro
