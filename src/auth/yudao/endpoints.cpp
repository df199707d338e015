// Request preparation for every backend endpoint: address, "Authorization", "tenant-id", then the
// body or query. Nothing here sends or fails.
#include "auth/yudao/endpoints.hpp"

#include <optional>

#include "auth/yudao/form_urlencoded.hpp"
#include "json/json.hpp"

namespace tovi::auth::yudao {

namespace {

// Steps shared by every request: the address, the bearer token when the endpoint takes one, the
// tenant; the JSON content type comes with a body.
http::HttpRequest prepare(const AuthState& auth, std::string_view method, std::string_view path,
                          std::optional<std::string_view> token) {
  // Every builder starts here, so each request gets its method and address first, then
  // "Authorization" when a token is given, then "tenant-id".
  http::HttpRequest request;
  request.method = std::string(method);
  // The path is joined to the configured base by plain concatenation, with no separator added or
  // removed.
  request.url = auth.config().api_base + std::string(path);
  // An empty token still yields the header, with nothing after "Bearer "; only nullopt leaves it
  // out, which login and refresh pass.
  if (token) request.headers.emplace_back("Authorization", "Bearer " + std::string(*token));
  // The tenant header goes on every request, the tokenless login and refresh ones included.
  request.headers.emplace_back("tenant-id", std::string(kTenantId));
  return request;
}

template <class Body>
http::HttpRequest with_json(http::HttpRequest request, const Body& body) {
  // Added after prepare's headers, so it follows "tenant-id"; the body is the JSON text of `body`
  // as json::write renders it.
  request.headers.emplace_back("content-type", "application/json");
  request.body = json::write(body);
  return request;
}

http::HttpRequest with_query(http::HttpRequest request, const FormPairs& pairs) {
  // The '?' is added unconditionally, so the path given must carry no query of its own; every path
  // passed here has none.
  request.url += '?';
  // Every pair is written, empty values included, so an empty field still appears as its key
  // followed by '='.
  request.url += form_urlencode(pairs);
  return request;
}

}  // namespace

// The GET builders without a query send only the token and tenant headers and no body.
http::HttpRequest build_unread_count_request(const AuthState& auth, std::string_view token) {
  return prepare(auth, "GET", "/admin-api/system/notify-message/get-unread-count", token);
}

http::HttpRequest build_permission_info_request(const AuthState& auth, std::string_view token) {
  return prepare(auth, "GET", "/admin-api/system/auth/get-permission-info", token);
}

http::HttpRequest build_dept_list_request(const AuthState& auth, std::string_view token) {
  return prepare(auth, "GET", "/admin-api/system/dept/simple-list", token);
}

http::HttpRequest build_dict_data_request(const AuthState& auth, std::string_view token) {
  return prepare(auth, "GET", "/admin-api/system/dict-data/simple-list", token);
}

http::HttpRequest build_tel_info_page_request(const AuthState& auth, std::uint32_t page_size,
                                              std::uint32_t page_no, std::string_view tel,
                                              std::string_view iccid, std::string_view owner_id,
                                              std::string_view token) {
  // All nine pairs are always sent in this order, empty filters included; page_size 20 and page_no
  // 1 begin the query with pageSize=20&pageNo=1.
  const FormPairs query{{"pageSize", std::to_string(page_size)},
                        {"pageNo", std::to_string(page_no)},
                        {"tel", std::string(tel)},
                        {"iccid", std::string(iccid)},
                        {"ownerId", std::string(owner_id)},
                        {"queryQQPf", "false"},
                        {"queryBindCount", "true"},
                        {"showLastUse", "true"},
                        {"queryLastUseDate", "true"}};
  return with_query(prepare(auth, "GET", "/admin-api/sms/tel-info/pageWithTrade", token), query);
}

http::HttpRequest build_tel_info_create_request(const AuthState& auth, std::string_view tel,
                                                std::string_view iccid, std::string_view remark,
                                                std::int64_t balance, std::string_view token) {
  // The create body has no id; the update below sends the same fields plus the id of the record it
  // changes.
  return with_json(prepare(auth, "POST", "/admin-api/sms/tel-info/create", token),
                   TelInfoCreateBody{tel, iccid, remark, balance});
}

http::HttpRequest build_tel_info_update_request(const AuthState& auth, std::int64_t id, std::string_view tel,
                                                std::string_view iccid, std::string_view remark,
                                                std::int64_t balance, std::string_view token) {
  return with_json(prepare(auth, "PUT", "/admin-api/sms/tel-info/update", token),
                   TelInfoUpdateBody{id, tel, iccid, remark, balance});
}

http::HttpRequest build_tel_info_delete_request(const AuthState& auth, std::int64_t id,
                                                std::string_view token) {
  // The id travels in the query rather than a body: id 42 gives the address ending
  // "/delete?id=42".
  return with_query(prepare(auth, "DELETE", "/admin-api/sms/tel-info/delete", token),
                    {{"id", std::to_string(id)}});
}

http::HttpRequest build_tel_query_request(const AuthState& auth, std::string_view tel,
                                          std::string_view token) {
  // The four tel-info actions below share TelBody, which carries only the number, and differ only
  // in their path.
  return with_json(prepare(auth, "POST", "/admin-api/sms/tel-info/telQuery", token), TelBody{tel});
}

http::HttpRequest build_tel_bill_request(const AuthState& auth, std::string_view tel,
                                         std::string_view token) {
  return with_json(prepare(auth, "POST", "/admin-api/sms/tel-info/telBill", token), TelBody{tel});
}

http::HttpRequest build_tel_bill_sms_request(const AuthState& auth, std::string_view tel,
                                             std::string_view token) {
  return with_json(prepare(auth, "POST", "/admin-api/sms/tel-info/telBillSms", token), TelBody{tel});
}

http::HttpRequest build_tel_test_request(const AuthState& auth, std::string_view tel,
                                         std::string_view token) {
  return with_json(prepare(auth, "POST", "/admin-api/sms/tel-info/telTest", token), TelBody{tel});
}

http::HttpRequest build_sms_page_request(const AuthState& auth, std::uint32_t page_size,
                                         std::uint32_t page_no, std::string_view tel,
                                         std::string_view send_tel, std::string_view type,
                                         std::string_view content, std::string_view owner_id,
                                         std::string_view token) {
  // createTime is always sent with an empty value, so this page is never filtered by creation
  // time.
  const FormPairs query{{"pageSize", std::to_string(page_size)},
                        {"pageNo", std::to_string(page_no)},
                        {"tel", std::string(tel)},
                        {"sendTel", std::string(send_tel)},
                        {"type", std::string(type)},
                        {"content", std::string(content)},
                        {"createTime", ""},
                        {"ownerId", std::string(owner_id)}};
  return with_query(prepare(auth, "GET", "/admin-api/sms/info/page", token), query);
}

http::HttpRequest build_login_request(const AuthState& auth, const LoginBody& body) {
  // Login carries no bearer token; its credentials travel only in the JSON body.
  return with_json(prepare(auth, "POST", "/admin-api/system/auth/login", std::nullopt), body);
}

http::HttpRequest build_logout_request(const AuthState& auth, std::string_view token) {
  return prepare(auth, "POST", "/admin-api/system/auth/logout", token);
}

http::HttpRequest build_refresh_token_request(const AuthState& auth, std::string_view refresh_token) {
  // The refresh token goes in the query, not a header; redact_url treats "refreshToken" as a
  // secret key, since it holds "token" in any case, so a logged address hides its value.
  return with_query(prepare(auth, "POST", "/admin-api/system/auth/refresh-token", std::nullopt),
                    {{"refreshToken", std::string(refresh_token)}});
}

}  // namespace tovi::auth::yudao
