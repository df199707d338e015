// The one failure of the strict JSON reader: a description of the first fault, with its position
// when the input was text.
#pragma once

#include <string>

namespace tovi::json {

struct ReadError {
  std::string message;

  friend bool operator==(const ReadError&, const ReadError&) = default;
};

}  // namespace tovi::json
