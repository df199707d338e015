// Phone-card records with their JSON mapping: the card list and the number test as the backend
// sends them (cards and test extensions keep undeclared keys in `extra`), the list query from the
// page, and the request bodies of the card endpoints.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/record.hpp"

namespace tovi::auth::yudao {

// Undeclared members, sorted by key in byte order; written back after the declared ones.
using Extra = std::map<std::string, json::Value>;

// Only `id` is a required key; each other declared member is optional, and any key not declared
// here lands in `extra`.
struct TelInfoItem {
  std::int64_t id = 0;
  std::optional<std::string> tel;
  std::optional<std::string> iccid;
  std::optional<std::string> device_status;
  std::optional<std::string> provider;
  // The received balance is a double, while the create and update bodies send it as a 64-bit
  // integer.
  std::optional<double> balance;
  std::optional<std::int64_t> balance_time;
  std::optional<std::string> remark;
  std::optional<std::int32_t> status;
  std::optional<std::int64_t> owner_id;
  std::optional<std::int64_t> create_time;
  // Undeclared keys are kept with their JSON values so they survive a read and write back after
  // the declared members.
  Extra extra;

  // The defaulted equality also compares `extra`, so two cards differing only in an undeclared key
  // are unequal.
  friend bool operator==(const TelInfoItem&, const TelInfoItem&) = default;
};

struct TelInfoPage {
  std::vector<TelInfoItem> list;
  std::int64_t total = 0;

  friend bool operator==(const TelInfoPage&, const TelInfoPage&) = default;
};

// The page's argument of `tel_info_list`; empty texts do not filter.
struct TelInfoQuery {
  // The defaults ask for page 1 with ten rows; `tel`, `iccid` and `owner_id` filter only when not
  // empty.
  std::uint32_t page_size = 10;
  std::uint32_t page_no = 1;
  std::string tel;
  std::string iccid;
  std::string owner_id;

  friend bool operator==(const TelInfoQuery&, const TelInfoQuery&) = default;
};

// All four named members are optional texts; any other key of the extension goes to `extra`.
struct TelTestExtend {
  std::optional<std::string> isp;
  std::optional<std::string> prov;
  std::optional<std::string> city;
  std::optional<std::string> isp_name;
  Extra extra;

  friend bool operator==(const TelTestExtend&, const TelTestExtend&) = default;
};

// `code` is the only required key; `desc`, `number` and `extend` may each be missing.
struct TelTestResult {
  std::int32_t code = 0;  // the test's own result, not examined by the client
  std::optional<std::string> desc;
  std::optional<std::string> number;
  // When present, the extension object is read through the TelTestExtend mapping, keeping its own
  // undeclared keys.
  std::optional<TelTestExtend> extend;

  friend bool operator==(const TelTestResult&, const TelTestResult&) = default;
};

// Request bodies: they borrow the command's argument texts while the request is built.
struct TelBody {
  // The single view borrows the command's number text, so it must stay valid until the body is
  // written.
  std::string_view tel;
};

struct TelInfoCreateBody {
  std::string_view tel;
  std::string_view iccid;
  std::string_view remark;
  // `balance` is the integer the command received, sent as a JSON number under "balance".
  std::int64_t balance = 0;
};

struct TelInfoUpdateBody {
  // The update body is the create body plus the card `id` that selects which card to change.
  std::int64_t id = 0;
  std::string_view tel;
  std::string_view iccid;
  std::string_view remark;
  std::int64_t balance = 0;
};

}  // namespace tovi::auth::yudao

namespace tovi::json {

template <>
struct Record<auth::yudao::TelInfoItem> {
  using T = auth::yudao::TelInfoItem;
  static constexpr std::string_view expecting = "struct TelInfoItem";
  // ArrayForm::none is chosen for the two records that carry an `extra` map; the other records
  // read from the backend use ArrayForm::exact.
  static constexpr ArrayForm array_form = ArrayForm::none;
  static constexpr auto fields = std::tuple{required("id", &T::id),
                                            optional("tel", &T::tel),
                                            optional("iccid", &T::iccid),
                                            optional("deviceStatus", &T::device_status),
                                            optional("provider", &T::provider),
                                            optional("balance", &T::balance),
                                            optional("balanceTime", &T::balance_time),
                                            optional("remark", &T::remark),
                                            optional("status", &T::status),
                                            optional("ownerId", &T::owner_id),
                                            optional("createTime", &T::create_time)};
  // Pointing `extra` at the map makes the reader keep undeclared keys there rather than dropping
  // them.
  static constexpr auto extra = &T::extra;
};

template <>
struct Record<auth::yudao::TelInfoPage> {
  using T = auth::yudao::TelInfoPage;
  static constexpr std::string_view expecting = "struct TelInfoPage";
  static constexpr ArrayForm array_form = ArrayForm::exact;
  static constexpr auto fields = std::tuple{required("list", &T::list), required("total", &T::total)};
};

template <>
struct Record<auth::yudao::TelInfoQuery> {
  using T = auth::yudao::TelInfoQuery;
  static constexpr std::string_view expecting = "struct TelInfoQuery";
  static constexpr ArrayForm array_form = ArrayForm::prefix;
  // As with SmsQuery, all five keys are optional and the record uses ArrayForm::prefix.
  static constexpr auto fields =
      std::tuple{optional("pageSize", &T::page_size), optional("pageNo", &T::page_no),
                 optional("tel", &T::tel), optional("iccid", &T::iccid), optional("ownerId", &T::owner_id)};
};

template <>
struct Record<auth::yudao::TelTestExtend> {
  using T = auth::yudao::TelTestExtend;
  static constexpr std::string_view expecting = "struct TelTestExtend";
  static constexpr ArrayForm array_form = ArrayForm::none;
  // "isp_name" is spelled with an underscore, unlike the camelCase keys elsewhere, and is matched
  // exactly as written.
  static constexpr auto fields = std::tuple{optional("isp", &T::isp), optional("prov", &T::prov),
                                            optional("city", &T::city), optional("isp_name", &T::isp_name)};
  // Same collector as TelInfoItem: unknown keys of the extension are kept in `extra`.
  static constexpr auto extra = &T::extra;
};

template <>
struct Record<auth::yudao::TelTestResult> {
  using T = auth::yudao::TelTestResult;
  static constexpr std::string_view expecting = "struct TelTestResult";
  static constexpr ArrayForm array_form = ArrayForm::exact;
  // Nesting "extend" as an optional record lets a result with no extension read with `extend`
  // empty.
  static constexpr auto fields = std::tuple{required("code", &T::code), optional("desc", &T::desc),
                                            optional("number", &T::number), optional("extend", &T::extend)};
};

template <>
struct Record<auth::yudao::TelBody> {
  using T = auth::yudao::TelBody;
  // The number bodies are written only, so they declare their fields alone, with no `expecting`
  // text or array form.
  static constexpr auto fields = std::tuple{required("tel", &T::tel)};
};

template <>
struct Record<auth::yudao::TelInfoCreateBody> {
  using T = auth::yudao::TelInfoCreateBody;
  // All four keys are required, so the written body always carries "remark" and "balance" even
  // when the remark is empty.
  static constexpr auto fields = std::tuple{required("tel", &T::tel), required("iccid", &T::iccid),
                                            required("remark", &T::remark), required("balance", &T::balance)};
};

template <>
struct Record<auth::yudao::TelInfoUpdateBody> {
  using T = auth::yudao::TelInfoUpdateBody;
  // "id" comes first, then the same four keys as the create body.
  static constexpr auto fields =
      std::tuple{required("id", &T::id), required("tel", &T::tel), required("iccid", &T::iccid),
                 required("remark", &T::remark), required("balance", &T::balance)};
};

}  // namespace tovi::json
