// Dictionary cache and the two lookup fetches through the authorized call.
#include "auth/lookup/lookup.hpp"

#include <string>

#include "auth/authorized_call.hpp"
#include "auth/yudao/endpoints.hpp"

namespace tovi::auth::lookup {

namespace {

template <class T>
Expected<T, ApiError> list_or_empty(CallResult<T> result, std::string_view failure_text,
                                    std::string_view operation) {
  auto checked = check_business(std::move(result), failure_text, operation);
  if (!checked) return unexpected(std::move(checked.error()));
  return std::move(*checked).value_or(T{});
}

}  // namespace

rt::Task<Expected<DictList, ApiError>> fetch_dict_list(AuthState& auth) {
  constexpr std::string_view operation = "dict_list";
  auto result = co_await call_with_auth_retry<DictList>(
      auth, std::string(operation),
      [&auth](std::string_view token) { return yudao::build_dict_data_request(auth, token); });
  co_return list_or_empty(std::move(result), kMsgDictFailed, operation);
}

rt::Task<Expected<DeptList, ApiError>> fetch_dept_list(AuthState& auth) {
  constexpr std::string_view operation = "dept_list";
  auto result = co_await call_with_auth_retry<DeptList>(
      auth, std::string(operation),
      [&auth](std::string_view token) { return yudao::build_dept_list_request(auth, token); });
  co_return list_or_empty(std::move(result), kMsgDeptFailed, operation);
}

DictList filter_dict_by_type(const DictList& items, std::string_view dict_type) {
  DictList out;
  for (const auto& item : items) {
    if (item.dict_type == dict_type) out.push_back(item);
  }
  return out;
}

std::optional<DictList> LookupState::cached() const {
  std::lock_guard lock(mutex_);
  return dict_cache_;
}

rt::Task<Expected<DictList, ApiError>> LookupState::dict_data(AuthState& auth, std::string_view dict_type) {
  // The type is copied before the first wait: the caller's text need not outlive it.
  std::string type(dict_type);
  auto list = cached();
  if (!list) {
    auto fetched = co_await fetch_dict_list(auth);
    if (!fetched) co_return unexpected(std::move(fetched.error()));
    {
      // Calls that fetched side by side each store their own copy; the last store stays.
      std::lock_guard lock(mutex_);
      dict_cache_ = *fetched;
    }
    list = std::move(*fetched);
  }
  co_return filter_dict_by_type(*list, type);
}

}  // namespace tovi::auth::lookup
