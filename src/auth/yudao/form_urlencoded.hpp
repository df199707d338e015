// The application/x-www-form-urlencoded serialiser of the URL Standard, for request queries.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovi::auth::yudao {

using FormPairs = std::vector<std::pair<std::string_view, std::string>>;

// One byte string: ASCII letters, digits and "*-._" as they are, space as "+", every other byte
// as %XX (upper-case hex).
std::string form_urlencode(std::string_view text);
// "k=v&k=v", every pair kept, an empty value as "k=".
std::string form_urlencode(const FormPairs& pairs);

}  // namespace tovi::auth::yudao
