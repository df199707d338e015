// Lookup data the page labels things with: the dictionary, fetched once and kept for the rest of the
// process in `LookupState`, and the department list, fetched on every call.
#pragma once

#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "auth/auth_state.hpp"
#include "auth/errors.hpp"
#include "auth/yudao/records.hpp"
#include "runtime/runtime.hpp"
#include "util/expected.hpp"

namespace tovi::auth::lookup {

inline constexpr std::string_view kMsgDictFailed = "获取字典数据失败";
inline constexpr std::string_view kMsgDeptFailed = "获取部门列表失败";

using DictList = std::vector<yudao::DictDataItem>;
using DeptList = std::vector<yudao::DeptItem>;

class LookupState {
 public:
  // The entries of `dict_type`, from the cached dictionary; the first call that finds the cache
  // empty fetches the whole dictionary (no lock is held while the request is out).
  rt::Task<Expected<DictList, ApiError>> dict_data(AuthState& auth, std::string_view dict_type);

  // The whole stored dictionary, or none before the first successful fetch.
  std::optional<DictList> cached() const;

 private:
  // A plain mutex: held only to copy or replace the list, never across a wait.
  mutable std::mutex mutex_;
  std::optional<DictList> dict_cache_;
};

// The whole dictionary, every type, in the backend's order; absent data is an empty list.
rt::Task<Expected<DictList, ApiError>> fetch_dict_list(AuthState& auth);
// The department list; absent data is an empty list.
rt::Task<Expected<DeptList, ApiError>> fetch_dept_list(AuthState& auth);

// The entries whose type equals `dict_type` byte for byte, in their order.
DictList filter_dict_by_type(const DictList& items, std::string_view dict_type);

}  // namespace tovi::auth::lookup
