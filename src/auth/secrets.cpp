// A scan of JSON-like text that needs no well-formed document: answers are scrubbed exactly when
// they could not be read.
#include "auth/secrets.hpp"

#include <algorithm>
#include <functional>

namespace tovi::auth {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool contains_folded(std::string_view hay, std::string_view needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end(),
                     [](char a, char b) { return lower(a) == b; }) != hay.end();
}

bool is_key_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool is_form_value_byte(char c) {
  // What the form encoder lets through, plus the '%' and '+' it writes.
  return is_key_byte(c) || c == '*' || c == '.' || c == '%' || c == '+';
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// End of the string whose opening quote is at `open`: the index of its closing quote, or the size.
std::size_t string_end(std::string_view s, std::size_t open) {
  for (std::size_t i = open + 1; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == '"') {
      return i;
    }
  }
  return s.size();
}

// Calls `found(begin, end, quoted)` for the value of every secret member of `text`.
void for_each_secret_value(std::string_view text,
                           const std::function<void(std::size_t, std::size_t, bool)>& found) {
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '"') {
      ++i;
      continue;
    }
    const std::size_t close = string_end(text, i);
    if (close == text.size()) return;
    const std::string_view key = text.substr(i + 1, close - i - 1);
    std::size_t j = close + 1;
    while (j < text.size() && is_space(text[j])) ++j;
    if (j >= text.size() || text[j] != ':' || !is_secret_key(key)) {
      i = close + 1;  // a value, or a key of no interest: its string is skipped whole
      continue;
    }
    ++j;
    while (j < text.size() && is_space(text[j])) ++j;
    if (j >= text.size()) return;
    if (text[j] == '"') {
      const std::size_t end = string_end(text, j);
      found(j + 1, end, true);
      i = end + 1;
    } else if (text[j] == '{' || text[j] == '[') {
      i = j;  // a nested value: its own members are looked at
    } else {
      std::size_t end = j;
      while (end < text.size() && text[end] != ',' && text[end] != '}' && text[end] != ']' &&
             !is_space(text[end]))
        ++end;
      found(j, end, false);
      i = end;
    }
  }
}

}  // namespace

bool is_secret_key(std::string_view key) {
  return contains_folded(key, "token") || contains_folded(key, "password");
}

std::string redact_url(std::string_view url) {
  std::string out;
  out.reserve(url.size());
  std::size_t copied = 0;
  for (std::size_t eq = url.find('='); eq != std::string_view::npos; eq = url.find('=', eq + 1)) {
    std::size_t key_start = eq;
    while (key_start > 0 && is_key_byte(url[key_start - 1])) --key_start;
    if (!is_secret_key(url.substr(key_start, eq - key_start))) continue;
    std::size_t end = eq + 1;
    while (end < url.size() && is_form_value_byte(url[end])) ++end;
    if (end == eq + 1) continue;  // an empty value hides nothing
    out.append(url.substr(copied, eq + 1 - copied));
    out += kRedacted;
    copied = end;
    eq = end - 1;
  }
  out.append(url.substr(copied));
  return out;
}

std::string redact_json_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for_each_secret_value(text, [&](std::size_t begin, std::size_t end, bool) {
    out.append(text.substr(copied, begin - copied));
    out += kRedacted;
    copied = end;
  });
  out.append(text.substr(copied));
  return out;
}

std::vector<std::string> secret_values(std::string_view text) {
  std::vector<std::string> values;
  for_each_secret_value(text, [&](std::size_t begin, std::size_t end, bool) {
    if (end > begin) values.emplace_back(text.substr(begin, end - begin));
  });
  return values;
}

std::string scrub(std::string line, const std::vector<std::string>& values) {
  // The reader shows at most this many bytes of a string it complains about.
  constexpr std::size_t shown_bytes = 100;
  auto replace_all = [&line](std::string_view what) {
    if (what.empty()) return;
    for (auto at = line.find(what); at != std::string::npos; at = line.find(what, at + kRedacted.size()))
      line.replace(at, what.size(), kRedacted);
  };
  for (const auto& v : values) {
    replace_all(v);
    if (v.size() > shown_bytes) replace_all(std::string_view(v).substr(0, shown_bytes));
  }
  return line;
}

}  // namespace tovi::auth
