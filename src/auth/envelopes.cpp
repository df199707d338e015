// Compiles the reader and writer of every envelope instance once for the whole program.
#include "auth/envelopes.hpp"

#define TOVI_DEFINE_ENVELOPE(T)                                                                \
  template Expected<auth::YudaoResp<T>, ReadError> read<auth::YudaoResp<T>>(std::string_view); \
  template std::string write<auth::YudaoResp<T>>(const auth::YudaoResp<T>&);

namespace tovi::json {
TOVI_ENVELOPE_INSTANCES(TOVI_DEFINE_ENVELOPE)
}  // namespace tovi::json
