// Every record exchanged with the backend and the page.
#pragma once

#include "auth/yudao/sms_records.hpp"       // IWYU pragma: export
#include "auth/yudao/tel_info_records.hpp"  // IWYU pragma: export
