// The payload of answers that carry none. Whatever an answer puts there is read over and dropped
// (the backend answers sign-out and deletions with true); it is written as null.
#pragma once

namespace tovi::json {

struct Unit {
  friend bool operator==(Unit, Unit) = default;
};

}  // namespace tovi::json
