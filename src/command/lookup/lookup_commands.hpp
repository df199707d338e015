// The page's lookups: the entries of one dictionary type (served from the cached dictionary) and the
// department list.
#pragma once

#include <string>

#include "auth/auth_state.hpp"
#include "auth/errors.hpp"
#include "auth/lookup/lookup.hpp"
#include "runtime/runtime.hpp"

namespace tovi::command::lookup {

rt::Task<auth::YudaoResp<auth::lookup::DictList>> lookup_dict_data(std::string dict_type,
                                                                   auth::lookup::LookupState& state,
                                                                   auth::AuthState& auth);

rt::Task<auth::YudaoResp<auth::lookup::DeptList>> lookup_dept_list(auth::AuthState& auth);

}  // namespace tovi::command::lookup
