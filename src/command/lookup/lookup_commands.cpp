// Both answer the list (an empty one too) with "ok", or the fetch's failure with null data.
#include "command/lookup/lookup_commands.hpp"

#include "command/answer.hpp"

namespace tovi::command::lookup {

rt::Task<auth::YudaoResp<auth::lookup::DictList>> lookup_dict_data(std::string dict_type,
                                                                   auth::lookup::LookupState& state,
                                                                   auth::AuthState& auth) {
  co_return or_error(co_await state.dict_data(auth, dict_type));
}

rt::Task<auth::YudaoResp<auth::lookup::DeptList>> lookup_dept_list(auth::AuthState& auth) {
  co_return or_error(co_await auth::lookup::fetch_dept_list(auth));
}

}  // namespace tovi::command::lookup
