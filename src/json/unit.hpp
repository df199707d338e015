// The payload of answers that carry none; it reads only from null and writes as null.
#pragma once

namespace tovi::json {

struct Unit {
  friend bool operator==(Unit, Unit) = default;
};

}  // namespace tovi::json
