// The backend's REST endpoints as the client speaks them: one builder per authorized endpoint and
// the three requests made where they are used (sign-in, sign-out, renewal). Builders only prepare;
// a value that cannot go into a request (a token with a line break) fails when it is sent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "auth/auth_state.hpp"
#include "auth/yudao/records.hpp"
#include "http/types.hpp"

namespace tovi::auth::yudao {

inline constexpr std::string_view kTenantId = "409";

http::HttpRequest build_unread_count_request(const AuthState& auth, std::string_view token);
http::HttpRequest build_permission_info_request(const AuthState& auth, std::string_view token);
http::HttpRequest build_dept_list_request(const AuthState& auth, std::string_view token);
http::HttpRequest build_dict_data_request(const AuthState& auth, std::string_view token);
http::HttpRequest build_tel_info_page_request(const AuthState& auth, std::uint32_t page_size,
                                              std::uint32_t page_no, std::string_view tel,
                                              std::string_view iccid, std::string_view owner_id,
                                              std::string_view token);
http::HttpRequest build_tel_info_create_request(const AuthState& auth, std::string_view tel,
                                                std::string_view iccid, std::string_view remark,
                                                std::int64_t balance, std::string_view token);
http::HttpRequest build_tel_info_update_request(const AuthState& auth, std::int64_t id, std::string_view tel,
                                                std::string_view iccid, std::string_view remark,
                                                std::int64_t balance, std::string_view token);
http::HttpRequest build_tel_info_delete_request(const AuthState& auth, std::int64_t id,
                                                std::string_view token);
http::HttpRequest build_tel_query_request(const AuthState& auth, std::string_view tel,
                                          std::string_view token);
http::HttpRequest build_tel_bill_request(const AuthState& auth, std::string_view tel, std::string_view token);
http::HttpRequest build_tel_bill_sms_request(const AuthState& auth, std::string_view tel,
                                             std::string_view token);
http::HttpRequest build_tel_test_request(const AuthState& auth, std::string_view tel, std::string_view token);
http::HttpRequest build_sms_page_request(const AuthState& auth, std::uint32_t page_size,
                                         std::uint32_t page_no, std::string_view tel,
                                         std::string_view send_tel, std::string_view type,
                                         std::string_view content, std::string_view owner_id,
                                         std::string_view token);

// Sign-in: no "Authorization".
http::HttpRequest build_login_request(const AuthState& auth, const LoginBody& body);
// Sign-out: "Authorization", no body.
http::HttpRequest build_logout_request(const AuthState& auth, std::string_view token);
// Renewal: the refresh token as query "refreshToken"; no "Authorization", no body.
http::HttpRequest build_refresh_token_request(const AuthState& auth, std::string_view refresh_token);

}  // namespace tovi::auth::yudao
