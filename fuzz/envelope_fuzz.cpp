// Feeds arbitrary bytes to the strict reader of every envelope instance. The first byte picks the
// instance, the rest is the text. Besides "no crash, leak or sanitizer report" it checks what must
// hold for any input the reader accepts:
//   - what we write reads back, and writing that again gives the same text (the written text is
//     settled under a second read and write);
//   - reading the same text through an already parsed value (the path of command arguments)
//     accepts it too and gives the same value;
// and for every input, that the quick lexer accepts exactly what the nlohmann-based one accepts,
// to the same value, except for numbers it leaves to the other (it may give up, never differ).
// The two page queries, read only from parsed values in the product, get the same checks.
// The first byte modulo the number of targets picks one, so the letters 'A' to 'M' name them in
// order (A: i64 ... K: DictDataItem list, L: SmsQuery, M: TelInfoQuery); the hand-written seeds in
// corpus/envelope/ start with their letter.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "auth/envelopes.hpp"

namespace {

namespace json = tovi::json;
using tovi::auth::YudaoResp;

[[noreturn]] void broken(std::string_view name, std::string_view what, std::string_view text,
                         std::string_view detail) {
  std::fprintf(stderr, "\n%.*s: %.*s\n  input: %.*s\n  detail: %.*s\n", static_cast<int>(name.size()),
               name.data(), static_cast<int>(what.size()), what.data(), static_cast<int>(text.size()),
               text.data(), static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// "ok:<written>" / "err" from one lexer alone.
template <class T>
std::string one_lexer(std::string_view text, bool quick) {
  T out{};
  json::detail::RootFrame<T, json::Codec<T>> root(out);
  const bool ok = quick ? json::detail::try_read_text(text, root) : !json::detail::read_text(text, root);
  return ok ? "ok:" + json::write(out) : std::string("err");
}

template <class T>
void check(std::string_view name, std::string_view text) {
  const std::string quick = one_lexer<T>(text, true);
  if (quick != "err" && quick != one_lexer<T>(text, false))
    broken(name, "the quick lexer disagrees with the full one", text, quick);

  auto first = json::read<T>(text);
  if (!first) {
    if (first.error().message.empty()) broken(name, "rejected without a message", text, "");
    return;
  }

  // What we write is the settled form of the input: it reads back and writes as the same text again.
  // The value read from the input may differ from the one read from its written form where nothing
  // the page sees differs (a Unit's data, present or null, writes as null).
  std::string written = json::write(*first);
  auto second = json::read<T>(written);
  if (!second)
    broken(name, "what we wrote does not read back", text, written + "\n  " + second.error().message);
  if (json::write(*second) != written) broken(name, "writing again gives another text", text, written);

  auto parsed = json::read<json::Value>(text);
  if (!parsed) broken(name, "accepted as a record but not as a value", text, parsed.error().message);
  auto via_value = json::read_value<T>(*parsed);
  if (!via_value) broken(name, "the parsed value is rejected", text, via_value.error().message);
  if (!(*via_value == *first))
    broken(name, "the parsed value reads as another value", text, json::write(*via_value));
}

struct Target {
  const char* name;
  void (*run)(std::string_view, std::string_view);
};

#define TOVI_FUZZ_TARGET(T) Target{"YudaoResp<" #T ">", &check<YudaoResp<T>>},

constexpr Target kTargets[] = {
    TOVI_ENVELOPE_INSTANCES(TOVI_FUZZ_TARGET)  //
    Target{"SmsQuery", &check<tovi::auth::yudao::SmsQuery>},
    Target{"TelInfoQuery", &check<tovi::auth::yudao::TelInfoQuery>},
};

#undef TOVI_FUZZ_TARGET

constexpr std::size_t kTargetCount = sizeof kTargets / sizeof kTargets[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Target& target = kTargets[data[0] % kTargetCount];
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  target.run(target.name, text);
  return 0;
}
