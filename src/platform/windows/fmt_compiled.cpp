// fmt's definitions, compiled once for the Windows build (the cross compiler has no fmt library);
// the instantiations are those its headers declare extern.
#include <fmt/format-inl.h>

template FMT_API std::locale fmt::detail::locale_ref::get<std::locale>() const;
template FMT_API auto fmt::detail::thousands_sep_impl(locale_ref) -> thousands_sep_result<char>;
template FMT_API auto fmt::detail::decimal_point_impl(locale_ref) -> char;
