// The hash that indexes the embedded asset table. Shared by the build-time generator and the
// lookup, so both sides always agree on where a key lives.
#pragma once

#include <cstdint>
#include <string_view>

namespace tovi::desktop {

// 64-bit FNV-1a over the key, started from a seed the generator picks so that no two keys of the
// table share a slot.
constexpr std::uint64_t asset_hash(std::uint64_t seed, std::string_view key) noexcept {
  std::uint64_t h = 0xcbf29ce484222325ULL ^ (seed * 0x9e3779b97f4a7c15ULL);
  for (unsigned char c : key) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  h ^= h >> 29;
  h *= 0xbf58476d1ce4e5b9ULL;
  h ^= h >> 32;
  return h;
}

}  // namespace tovi::desktop
