// Records of sign-in, the SMS list and the two lookups, with their JSON mapping: what the backend
// sends (read strictly), what the page gets back and the sign-in request body.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/record.hpp"

namespace tovi::auth::yudao {

// One received text message.
struct SmsItem {
  // Of the seven members only `id` and `createTime` are declared required below; every text and
  // the owner id may be absent and are then empty optionals.
  std::int64_t id = 0;
  std::optional<std::string> tel;
  std::optional<std::string> send_tel;
  std::optional<std::string> type;
  std::optional<std::string> content;
  std::int64_t create_time = 0;  // milliseconds since 1970-01-01 UTC, passed through as sent
  std::optional<std::int64_t> owner_id;

  // The defaulted equality compares every member, including whether each optional is set, so an
  // absent `tel` and an empty `tel` are unequal.
  friend bool operator==(const SmsItem&, const SmsItem&) = default;
};

// A page holds one batch of items in `list`, while `total` is the count the backend reports and
// can be larger than `list.size()`.
struct SmsPage {
  std::vector<SmsItem> list;
  std::int64_t total = 0;

  friend bool operator==(const SmsPage&, const SmsPage&) = default;
};

// The page's search argument of `sms_list`. Empty texts do not filter; `owner_id` is a
// department id written as text.
struct SmsQuery {
  // The defaults describe the first page of ten rows with no filter, which is what the page gets
  // when it leaves these keys out.
  std::uint32_t page_size = 10;
  std::uint32_t page_no = 1;
  std::string tel;
  std::string send_tel;
  std::string type;
  std::string content;
  std::string owner_id;

  friend bool operator==(const SmsQuery&, const SmsQuery&) = default;
};

// The sign-in request body; borrows the command's argument texts while the request is built.
struct LoginBody {
  // Both views must stay valid until the body has been written into the request, since the struct
  // owns no text.
  std::string_view username;
  std::string_view password;
};

// All three members are declared required, so a sign-in answer that lacks either token or the user
// id does not read as a LoginResult.
struct LoginResult {
  std::string access_token;
  std::string refresh_token;
  std::int64_t user_id = 0;

  friend bool operator==(const LoginResult&, const LoginResult&) = default;
};

// `parent_id` is a plain integer rather than an optional, and its key is required, so every
// department read from the backend carries one.
struct DeptItem {
  std::int64_t id = 0;
  std::string name;
  std::int64_t parent_id = 0;

  friend bool operator==(const DeptItem&, const DeptItem&) = default;
};

// `css_class` is the only member that may be absent; the other four texts are required keys.
struct DictDataItem {
  std::string dict_type;
  std::string value;
  std::string label;
  std::string color_type;
  std::optional<std::string> css_class;

  friend bool operator==(const DictDataItem&, const DictDataItem&) = default;
};

}  // namespace tovi::auth::yudao

namespace tovi::json {

// Keys are the backend's camelCase names, each bound to its member; `expecting` names the record
// in read faults.
template <>
struct Record<auth::yudao::SmsItem> {
  using T = auth::yudao::SmsItem;
  static constexpr std::string_view expecting = "struct SmsItem";
  static constexpr ArrayForm array_form = ArrayForm::exact;
  static constexpr auto fields = std::tuple{required("id", &T::id),
                                            optional("tel", &T::tel),
                                            optional("sendTel", &T::send_tel),
                                            optional("type", &T::type),
                                            optional("content", &T::content),
                                            required("createTime", &T::create_time),
                                            optional("ownerId", &T::owner_id)};
};

template <>
struct Record<auth::yudao::SmsPage> {
  using T = auth::yudao::SmsPage;
  static constexpr std::string_view expecting = "struct SmsPage";
  static constexpr ArrayForm array_form = ArrayForm::exact;
  // Both keys are required, and `list` is read element by element through the SmsItem mapping
  // above.
  static constexpr auto fields = std::tuple{required("list", &T::list), required("total", &T::total)};
};

template <>
struct Record<auth::yudao::SmsQuery> {
  using T = auth::yudao::SmsQuery;
  static constexpr std::string_view expecting = "struct SmsQuery";
  static constexpr ArrayForm array_form = ArrayForm::prefix;
  // Every key is optional here, unlike the backend records, and this record uses ArrayForm::prefix
  // where those use ArrayForm::exact.
  static constexpr auto fields = std::tuple{
      optional("pageSize", &T::page_size), optional("pageNo", &T::page_no), optional("tel", &T::tel),
      optional("sendTel", &T::send_tel),   optional("type", &T::type),      optional("content", &T::content),
      optional("ownerId", &T::owner_id)};
};

template <>
struct Record<auth::yudao::LoginBody> {
  using T = auth::yudao::LoginBody;
  // As a body that is only written, it declares its fields alone, with no `expecting` text or
  // array form.
  static constexpr auto fields =
      std::tuple{required("username", &T::username), required("password", &T::password)};
};

template <>
struct Record<auth::yudao::LoginResult> {
  using T = auth::yudao::LoginResult;
  static constexpr std::string_view expecting = "struct LoginResult";
  static constexpr ArrayForm array_form = ArrayForm::exact;
  // The JSON keys "accessToken", "refreshToken" and "userId" map to the snake_case members in the
  // same order as they are declared.
  static constexpr auto fields =
      std::tuple{required("accessToken", &T::access_token), required("refreshToken", &T::refresh_token),
                 required("userId", &T::user_id)};
};

template <>
struct Record<auth::yudao::DeptItem> {
  using T = auth::yudao::DeptItem;
  static constexpr std::string_view expecting = "struct DeptItem";
  static constexpr ArrayForm array_form = ArrayForm::exact;
  // "parentId" is required alongside "id" and "name", matching the non-optional members of
  // DeptItem.
  static constexpr auto fields =
      std::tuple{required("id", &T::id), required("name", &T::name), required("parentId", &T::parent_id)};
};

template <>
struct Record<auth::yudao::DictDataItem> {
  using T = auth::yudao::DictDataItem;
  static constexpr std::string_view expecting = "struct DictDataItem";
  static constexpr ArrayForm array_form = ArrayForm::exact;
  // Four required texts and one optional "cssClass"; an item whose "cssClass" is missing reads
  // with `css_class` empty.
  static constexpr auto fields = std::tuple{
      required("dictType", &T::dict_type), required("value", &T::value), required("label", &T::label),
      required("colorType", &T::color_type), optional("cssClass", &T::css_class)};
};

}  // namespace tovi::json
