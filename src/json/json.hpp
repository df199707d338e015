// The strict JSON reader and the compact writer, for every type with a Codec (records included):
//
//   tovi::Expected<YudaoResp<SmsPage>, tovi::json::ReadError> r = tovi::json::read<YudaoResp<SmsPage>>(text);
//   std::string body = tovi::json::write(resp);
#pragma once

#include <string>
#include <string_view>

#include "json/codecs.hpp"
#include "json/read_error.hpp"
#include "json/record.hpp"
#include "json/sax_reader.hpp"
#include "util/expected.hpp"

namespace tovi::json {

// Reads one value of type T from the whole of `text`; white space may surround it, nothing else.
template <class T>
Expected<T, ReadError> read(std::string_view text) {
  {
    T out{};
    detail::RootFrame<T, Codec<T>> root(out);
    if (detail::try_read_text(text, root)) return out;
  }
  // A fault somewhere: the full reader says which, with its position.
  T out{};
  detail::RootFrame<T, Codec<T>> root(out);
  if (auto error = detail::read_text(text, root)) return unexpected(std::move(*error));
  return out;
}

// Reads T from a value someone else has parsed already (command arguments), by the same rules.
template <class T>
Expected<T, ReadError> read_value(const Value& value) {
  T out{};
  detail::RootFrame<T, Codec<T>> root(out);
  if (auto error = detail::read_parsed(value, root)) return unexpected(std::move(*error));
  return out;
}

// Compact JSON; never fails.
template <class T>
std::string write(const T& value) {
  std::string out;
  Codec<T>::write(value, out);
  return out;
}

}  // namespace tovi::json
