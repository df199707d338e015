// The command table: each entry takes its parameters in the documented order (the first that fails
// rejects the call; later ones are not taken), runs its command and answers with the envelope.
#include "command/dispatch.hpp"

#include <array>
#include <cstdint>

#include "auth/lookup/lookup.hpp"
#include "command/call.hpp"
#include "command/lookup/lookup_commands.hpp"
#include "command/sms/notice.hpp"
#include "command/sms/sign_in.hpp"
#include "command/sms/sms_list.hpp"
#include "command/tel_info/tel_info_list.hpp"
#include "command/tel_info/tel_info_query.hpp"
#include "command/tel_info/tel_info_save.hpp"
#include "runtime/runtime.hpp"

namespace tovi::command {

namespace {

using auth::AuthState;
using auth::lookup::LookupState;
using unread::UnreadPollState;
using ws::WsState;

// Each parameter is taken in turn; a failing `state` or `arg` has already rejected the call, so
// the runner only returns without answering.
rt::Task<void> run_sms_login(CommandCall call) {
  auto auth = call.state<AuthState>("auth");
  if (!auth) co_return;
  auto ws = call.state<WsState>("ws");
  if (!ws) co_return;
  auto unread = call.state<UnreadPollState>("unread");
  if (!unread) co_return;
  // The first `arg` parses the payload, so a malformed payload is reported here, against
  // "username", only after the three states were found.
  auto username = call.arg<std::string>("username");
  if (!username) co_return;
  auto password = call.arg<std::string>("password");
  if (!password) co_return;
  // Both texts are moved into the command, which owns them for as long as it runs.
  call.answer(
      co_await sms::sms_login(*auth, *ws, *unread, call.app(), std::move(*username), std::move(*password)));
}

rt::Task<void> run_sms_logout(CommandCall call) {
  auto auth = call.state<AuthState>("auth");
  if (!auth) co_return;
  auto ws = call.state<WsState>("ws");
  if (!ws) co_return;
  auto unread = call.state<UnreadPollState>("unread");
  if (!unread) co_return;
  call.answer(co_await sms::sms_logout(*auth, *ws, *unread));
}

// Session reads only the auth state and answers without awaiting anything, but still runs as a
// spawned task like the others.
rt::Task<void> run_sms_session(CommandCall call) {
  auto auth = call.state<AuthState>("auth");
  if (!auth) co_return;
  call.answer(sms::sms_session(*auth));
}

rt::Task<void> run_sms_get_notice(CommandCall call) {
  auto ws = call.state<WsState>("ws");
  if (!ws) co_return;
  call.answer(co_await sms::sms_get_notice(*ws));
}

rt::Task<void> run_sms_set_notice(CommandCall call) {
  auto ws = call.state<WsState>("ws");
  if (!ws) co_return;
  // A non-boolean "enabled" is refused by the reader with the channel's invalid-args text before
  // the command runs.
  auto enabled = call.arg<bool>("enabled");
  if (!enabled) co_return;
  call.answer(co_await sms::sms_set_notice(*ws, *enabled));
}

rt::Task<void> run_sms_list(CommandCall call) {
  auto auth = call.state<AuthState>("auth");
  if (!auth) co_return;
  // The query object is read through the SmsQuery record, so any keys it omits keep SmsQuery's
  // defaults.
  auto query = call.arg<auth::yudao::SmsQuery>("query");
  if (!query) co_return;
  call.answer(co_await sms::sms_list(*auth, std::move(*query)));
}

rt::Task<void> run_lookup_dict_data(CommandCall call) {
  // The argument comes first: a bad "dictType" is refused before any state is looked up.
  auto dict_type = call.arg<std::string>("dictType");
  if (!dict_type) co_return;
  auto state = call.state<LookupState>("state");
  if (!state) co_return;
  auto auth = call.state<AuthState>("auth");
  if (!auth) co_return;
  call.answer(co_await lookup::lookup_dict_data(std::move(*dict_type), *state, *auth));
}

rt::Task<void> run_lookup_dept_list(CommandCall call) {
  auto auth = call.state<AuthState>("auth");
  if (!auth) co_return;
  call.answer(co_await lookup::lookup_dept_list(*auth));
}

rt::Task<void> run_tel_info_list(CommandCall call) {
  auto auth = call.state<AuthState>("auth");
  if (!auth) co_return;
  auto query = call.arg<auth::yudao::TelInfoQuery>("query");
  if (!query) co_return;
  call.answer(co_await tel_info::tel_info_list(*auth, std::move(*query)));
}

// The id must read as a 64-bit integer; a text such as "5" is refused before the command runs.
rt::Task<void> run_tel_info_delete(CommandCall call) {
  auto auth = call.state<AuthState>("auth");
  if (!auth) co_return;
  auto id = call.arg<std::int64_t>("id");
  if (!id) co_return;
  call.answer(co_await tel_info::tel_info_delete(*auth, *id));
}

// Four arguments follow the state in this order, and the first one missing or of the wrong type
// rejects the call, so later ones are never read.
rt::Task<void> run_tel_info_create(CommandCall call) {
  auto auth = call.state<AuthState>("auth");
  if (!auth) co_return;
  auto tel = call.arg<std::string>("tel");
  if (!tel) co_return;
  auto iccid = call.arg<std::string>("iccid");
  if (!iccid) co_return;
  auto remark = call.arg<std::string>("remark");
  if (!remark) co_return;
  auto balance = call.arg<std::int64_t>("balance");
  if (!balance) co_return;
  call.answer(co_await tel_info::tel_info_create(*auth, std::move(*tel), std::move(*iccid),
                                                 std::move(*remark), *balance));
}

// Update takes the same arguments as create with "id" first, so a bad "id" is reported before any
// other argument.
rt::Task<void> run_tel_info_update(CommandCall call) {
  auto auth = call.state<AuthState>("auth");
  if (!auth) co_return;
  auto id = call.arg<std::int64_t>("id");
  if (!id) co_return;
  auto tel = call.arg<std::string>("tel");
  if (!tel) co_return;
  auto iccid = call.arg<std::string>("iccid");
  if (!iccid) co_return;
  auto remark = call.arg<std::string>("remark");
  if (!remark) co_return;
  auto balance = call.arg<std::int64_t>("balance");
  if (!balance) co_return;
  call.answer(co_await tel_info::tel_info_update(*auth, *id, std::move(*tel), std::move(*iccid),
                                                 std::move(*remark), *balance));
}

// The four number queries differ only in the command they run.
template <auto Command>
rt::Task<void> run_tel_query(CommandCall call) {
  auto auth = call.state<AuthState>("auth");
  if (!auth) co_return;
  auto tel = call.arg<std::string>("tel");
  if (!tel) co_return;
  // `Command` is a function pointer fixed at compile time, so each table entry is a separate
  // function that calls one number command.
  call.answer(co_await Command(*auth, std::move(*tel)));
}

using Runner = rt::Task<void> (*)(CommandCall);

// Pairs a command name with the coroutine that runs it; `run` takes the call by value and owns it.
struct Entry {
  std::string_view name;
  Runner run;
};

// The array length is written out, so adding a command means changing this count and the one in
// `kNames` together.
constexpr std::array<Entry, 16> kCommands{{
    {"sms_login", &run_sms_login},
    {"sms_logout", &run_sms_logout},
    {"sms_session", &run_sms_session},
    {"sms_get_notice", &run_sms_get_notice},
    {"sms_set_notice", &run_sms_set_notice},
    {"sms_list", &run_sms_list},
    {"lookup_dict_data", &run_lookup_dict_data},
    {"lookup_dept_list", &run_lookup_dept_list},
    {"tel_info_list", &run_tel_info_list},
    {"tel_info_delete", &run_tel_info_delete},
    {"tel_info_create", &run_tel_info_create},
    {"tel_info_update", &run_tel_info_update},
    {"tel_info_bind_query", &run_tel_query<&tel_info::tel_info_bind_query>},
    {"tel_info_bill", &run_tel_query<&tel_info::tel_info_bill>},
    {"tel_info_bill_sms", &run_tel_query<&tel_info::tel_info_bill_sms>},
    {"tel_info_test", &run_tel_query<&tel_info::tel_info_test>},
}};

// The names are copied from `kCommands` at compile time, in table order, so `command_names` lists
// exactly the commands this table dispatches.
constexpr std::array<std::string_view, 16> kNames = [] {
  std::array<std::string_view, 16> names{};
  for (std::size_t i = 0; i < kCommands.size(); ++i) names[i] = kCommands[i].name;
  return names;
}();

}  // namespace

std::span<const std::string_view> command_names() { return kNames; }

// Returns false for an unknown name without touching `call`, so the caller can still reject it;
// only a match moves the call away.
bool dispatch_command(const std::shared_ptr<AppHandle>& app, Invocation& call) {
  // Whole name, byte for byte, case counting (string_view equality tests the length first).
  for (const Entry& entry : kCommands) {
    // A linear scan over the sixteen entries, stopping at the first match.
    if (entry.name != call.command) continue;
    // The task runs on without its handle: nothing waits for it or cancels it.
    app->runtime().spawn(entry.run(CommandCall(app, std::move(call))));
    return true;
  }
  // No entry matched; the invocation is left unmoved and unanswered here.
  return false;
}

}  // namespace tovi::command
