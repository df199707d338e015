// Conversions the Windows notification identity needs, kept portable so they are tested on every
// system: UTF-8 to NUL-terminated UTF-16, the registry's byte count for a REG_SZ value, a Win32
// status as an HRESULT, and the diagnostic text of a failed call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tovi::aumid {

// UTF-16 code units of `utf8` (surrogate pairs beyond the basic plane) followed by one NUL unit.
// A byte sequence that is not UTF-8 becomes U+FFFD, one per maximal bad subsequence.
std::u16string to_utf16_nul(std::string_view utf8);

// The byte count a REG_SZ value is written with: 2 x (code units + 1), the NUL unit included once.
// `with_nul` is a result of to_utf16_nul.
std::uint32_t reg_sz_byte_count(const std::u16string& with_nul);

// HRESULT_FROM_WIN32: 0 and negative values pass through; a positive status gets the failure bit,
// facility 7 and its low 16 bits as the code.
std::int32_t hresult_from_win32(std::uint32_t status);

// "HRESULT(0x80070005): {message}" with the system's message for the code, trailing line breaks
// and blanks dropped.
std::string describe_hresult(std::int32_t hresult, std::string_view system_message);

}  // namespace tovi::aumid
