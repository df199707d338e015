// The page's built files, Brotli-compressed and compiled into the program. A generated source
// defines the data (tools/asset_table_gen); this class answers lookups over it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovi::desktop {

struct AssetEntry {
  std::string_view key;  // "/"-rooted path in the page's build output
  const unsigned char* data;
  std::size_t size;  // stored (compressed) bytes
};

enum class PolicyHashKind { Script, Style };

struct PolicyHash {
  PolicyHashKind kind;
  std::string_view source;  // e.g. "'sha256-...'"
};

// What a generated table source defines: the entries in the table's order and an open-addressed
// slot index (power-of-two size, -1 for an empty slot) in which no two keys collide.
struct AssetTableData {
  const AssetEntry* entries;
  std::size_t entry_count;
  const std::int32_t* slots;
  std::size_t slot_count;
  std::uint64_t seed;
  const PolicyHash* global_hashes;
  std::size_t global_hash_count;
};

class AssetTable {
 public:
  explicit AssetTable(const AssetTableData& data) : data_(&data) {}
  AssetTable();  // an empty table

  // The asset source's set-up hook; the table needs none.
  void prepare_assets() const {}
  // The decompressed bytes stored under `key`, compared byte for byte; nothing for an unknown key
  // or a value that does not decompress. Every call decompresses anew.
  std::optional<std::string> find_asset(std::string_view key) const;
  // Every entry as key and stored bytes, in the table's order.
  std::vector<std::pair<std::string_view, std::string_view>> list_assets() const;
  // The policy hashes to add for the page `key`: the global ones (no per-page entries exist).
  std::vector<PolicyHash> policy_hashes_for(std::string_view key) const;

  std::size_t size() const { return data_->entry_count; }

 private:
  const AssetEntry* lookup(std::string_view key) const;

  const AssetTableData* data_;
};

// Decompresses one Brotli stream; nothing when the input is not a complete valid stream.
std::optional<std::string> brotli_decompress(const unsigned char* data, std::size_t size);

}  // namespace tovi::desktop
