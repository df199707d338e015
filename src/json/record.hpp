// Records with a JSON mapping by key. A record type T describes itself once, in a specialisation
// of Record<T>, and gets a strict reader and a compact writer from it:
//
//   template <> struct Record<DeptItem> {
//     static constexpr std::string_view expecting = "struct DeptItem";
//     static constexpr ArrayForm array_form = ArrayForm::exact;
//     static constexpr auto fields = std::tuple{required("id", &DeptItem::id), ...};
//   };
//
// Optionally `static constexpr auto extra = &T::extra;` (a std::map<std::string, Value>) keeps the
// members the record does not declare; without it they are skipped.
#pragma once

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "json/codecs.hpp"

namespace tovi::json {

// What a record accepts besides an object.
enum class ArrayForm : std::uint8_t {
  none,    // only an object
  exact,   // an array with exactly one element per field, by position
  prefix,  // an array of up to one element per field; positions not reached keep their defaults
};

template <class C, class M>
struct FieldDef {
  std::string_view key;
  M C::*member;
  bool required;
};

// Reading fails without the key (and on null, unless the member type itself takes null).
template <class C, class M>
constexpr FieldDef<C, M> required(std::string_view key, M C::*member) {
  return {key, member, true};
}

// The key may be missing: the member keeps its default (absent, for std::optional members).
template <class C, class M>
constexpr FieldDef<C, M> optional(std::string_view key, M C::*member) {
  return {key, member, false};
}

template <class T>
struct Record;

template <class T>
concept Recorded = requires {
  Record<T>::fields;
};

template <class T>
concept KeepsExtra = Recorded<T> && requires {
  Record<T>::extra;
};

template <class T>
class RecordFrame final : public Frame {
  using R = Record<T>;
  static constexpr std::size_t N = std::tuple_size_v<std::remove_cvref_t<decltype(R::fields)>>;
  static_assert(N > 0 && N <= 32, "a record declares between 1 and 32 fields");

  template <std::size_t I>
  using Member = std::remove_cvref_t<decltype(std::declval<T&>().*(std::get<I>(R::fields).member))>;

  template <std::size_t I>
  static bool scalar_at(T& rec, Scalar& v, ReadContext& ctx) {
    return Codec<Member<I>>::read_scalar(rec.*(std::get<I>(R::fields).member), v, ctx);
  }
  template <std::size_t I>
  static std::unique_ptr<Frame> open_at(T& rec, Container c, ReadContext& ctx) {
    return Codec<Member<I>>::read_container(rec.*(std::get<I>(R::fields).member), c, ctx);
  }

  using ScalarFn = bool (*)(T&, Scalar&, ReadContext&);
  using OpenFn = std::unique_ptr<Frame> (*)(T&, Container, ReadContext&);

  template <std::size_t... I>
  static constexpr std::array<ScalarFn, N> scalar_table(std::index_sequence<I...>) {
    return {&scalar_at<I>...};
  }
  template <std::size_t... I>
  static constexpr std::array<OpenFn, N> open_table(std::index_sequence<I...>) {
    return {&open_at<I>...};
  }
  template <std::size_t... I>
  static constexpr std::array<std::string_view, N> key_table(std::index_sequence<I...>) {
    return {std::get<I>(R::fields).key...};
  }
  template <std::size_t... I>
  static constexpr std::array<bool, N> required_table(std::index_sequence<I...>) {
    return {std::get<I>(R::fields).required...};
  }

  static constexpr auto kScalar = scalar_table(std::make_index_sequence<N>());
  static constexpr auto kOpen = open_table(std::make_index_sequence<N>());
  static constexpr auto kKeys = key_table(std::make_index_sequence<N>());
  static constexpr auto kRequired = required_table(std::make_index_sequence<N>());

  static constexpr int kSkip = -1;
  static constexpr int kExtra = -2;

 public:
  RecordFrame(T& out, Container c) : out_(out), array_(c == Container::array) {}

  bool key(std::string& key, ReadContext& ctx) override {
    for (std::size_t i = 0; i < N; ++i) {
      if (kKeys[i] == key) {
        if (seen_ & (std::uint32_t{1} << i)) return ctx.duplicate_field(kKeys[i]);
        seen_ |= std::uint32_t{1} << i;
        current_ = static_cast<int>(i);
        return true;
      }
    }
    if constexpr (KeepsExtra<T>) {
      // A repeated undeclared key lands in the same slot, so its last value is kept.
      extra_slot_ = &(out_.*R::extra)[std::move(key)];
      current_ = kExtra;
    } else {
      current_ = kSkip;
    }
    return true;
  }

  bool scalar(Scalar& v, ReadContext& ctx) override {
    int at = target(ctx);
    if (at >= 0) return kScalar[static_cast<std::size_t>(at)](out_, v, ctx);
    if (at == kSkip) return true;
    if constexpr (KeepsExtra<T>) {
      if (at == kExtra) return Codec<Value>::read_scalar(*extra_slot_, v, ctx);
    }
    return false;
  }

  std::unique_ptr<Frame> open(Container c, ReadContext& ctx) override {
    int at = target(ctx);
    if (at >= 0) return kOpen[static_cast<std::size_t>(at)](out_, c, ctx);
    if (at == kSkip) return std::make_unique<SkipFrame>();
    if constexpr (KeepsExtra<T>) {
      if (at == kExtra) return Codec<Value>::read_container(*extra_slot_, c, ctx);
    }
    return nullptr;
  }

  bool close(ReadContext& ctx) override {
    if (array_) {
      if (R::array_form == ArrayForm::exact && index_ < N) {
        return ctx.invalid_length(index_, fmt::format("{} with {} elements", R::expecting, N));
      }
      return true;
    }
    for (std::size_t i = 0; i < N; ++i) {
      if (kRequired[i] && !(seen_ & (std::uint32_t{1} << i))) return ctx.missing_field(kKeys[i]);
    }
    return true;
  }

 private:
  // The field the next value belongs to; a negative marker for skipped or kept-aside members;
  // kSkip with a fault held once an array runs past the record's last position.
  int target(ReadContext& ctx) {
    if (!array_) return current_;
    if (index_ >= N) {
      if (R::array_form == ArrayForm::exact) {
        ctx.invalid_length(index_ + 1, fmt::format("{} with {} elements", R::expecting, N));
      } else {
        ctx.invalid_length(index_ + 1, fmt::format("{} with at most {} elements", R::expecting, N));
      }
      return kFault;
    }
    return static_cast<int>(index_++);
  }

  static constexpr int kFault = -3;

  T& out_;
  bool array_;
  int current_ = kSkip;
  std::size_t index_ = 0;
  std::uint32_t seen_ = 0;
  Value* extra_slot_ = nullptr;
};

template <Recorded T>
struct Codec<T> {
  using R = Record<T>;

  static bool read_scalar(T&, Scalar& v, ReadContext& ctx) { return ctx.invalid_type(v, R::expecting); }

  static std::unique_ptr<Frame> read_container(T& out, Container c, ReadContext& ctx) {
    if (c == Container::array && R::array_form == ArrayForm::none) {
      ctx.invalid_type(c, R::expecting);
      return nullptr;
    }
    return std::make_unique<RecordFrame<T>>(out, c);
  }

  static void write(const T& value, std::string& out) {
    out.push_back('{');
    bool first = true;
    std::apply(
        [&](const auto&... field) {
          (
              [&] {
                if (!first) out.push_back(',');
                first = false;
                // Declared keys are plain ASCII without characters that need escaping.
                out.push_back('"');
                out.append(field.key);
                out.append("\":");
                using M = std::remove_cvref_t<decltype(value.*(field.member))>;
                Codec<M>::write(value.*(field.member), out);
              }(),
              ...);
        },
        R::fields);
    if constexpr (KeepsExtra<T>) {
      for (const auto& [key, member] : value.*R::extra) {
        out.push_back(',');
        write_string(out, key);
        out.push_back(':');
        write_value(member, out);
      }
    }
    out.push_back('}');
  }
};

}  // namespace tovi::json
