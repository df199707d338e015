// Lookup and decompression over the generated asset table.
#include "desktop/asset_table.hpp"

#include <brotli/decode.h>

#include "desktop/asset_hash.hpp"

namespace tovi::desktop {

namespace {
// The table a default-constructed AssetTable points at: zero slots and zero entries, so lookup
// answers nothing for every key, list_assets is empty and policy_hashes_for returns no hashes.
const AssetTableData kEmptyTable{nullptr, 0, nullptr, 0, 0, nullptr, 0};
}  // namespace

AssetTable::AssetTable() : data_(&kEmptyTable) {}

const AssetEntry* AssetTable::lookup(std::string_view key) const {
  if (data_->slot_count == 0) return nullptr;
  // slot_count is a power of two, so masking with slot_count - 1 takes the hash modulo the size;
  // for example, with 8 slots a hash whose low bits are 1101 lands in slot 5.
  std::size_t slot = asset_hash(data_->seed, key) & (data_->slot_count - 1);
  std::int32_t index = data_->slots[slot];
  if (index < 0) return nullptr;
  const AssetEntry& entry = data_->entries[index];
  // A slot only names the entry placed there, and an unknown key can hash onto an occupied slot,
  // so the stored key is compared in full before the entry is returned.
  return entry.key == key ? &entry : nullptr;
}

std::optional<std::string> AssetTable::find_asset(std::string_view key) const {
  const AssetEntry* entry = lookup(key);
  if (entry == nullptr) return std::nullopt;
  return brotli_decompress(entry->data, entry->size);
}

std::vector<std::pair<std::string_view, std::string_view>> AssetTable::list_assets() const {
  std::vector<std::pair<std::string_view, std::string_view>> out;
  out.reserve(data_->entry_count);
  for (std::size_t i = 0; i < data_->entry_count; ++i) {
    const AssetEntry& e = data_->entries[i];
    // The views point into the compiled-in data and hold the stored compressed bytes, not
    // decompressed text.
    out.emplace_back(e.key, std::string_view(reinterpret_cast<const char*>(e.data), e.size));
  }
  return out;
}

// The page key is not consulted; every page gets a copy of the same global list.
std::vector<PolicyHash> AssetTable::policy_hashes_for(std::string_view) const {
  return {data_->global_hashes, data_->global_hashes + data_->global_hash_count};
}

std::optional<std::string> brotli_decompress(const unsigned char* data, std::size_t size) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::string out;
  std::size_t available_in = size;
  const std::uint8_t* next_in = data;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // Passing zero output space makes the decoder keep what it produces internally; each round
  // drains it with TakeOutput until HasMoreOutput is false, and the loop stops on any result other
  // than NEEDS_MORE_OUTPUT.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::size_t available_out = 0;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, nullptr, nullptr);
    std::size_t chunk = 0;
    const std::uint8_t* produced = BrotliDecoderTakeOutput(state, &chunk);
    if (chunk != 0) out.append(reinterpret_cast<const char*>(produced), chunk);
    while (BrotliDecoderHasMoreOutput(state)) {
      produced = BrotliDecoderTakeOutput(state, &chunk);
      out.append(reinterpret_cast<const char*>(produced), chunk);
    }
  }
  // The state is released before the result is checked, so it is freed on success and on failure
  // alike.
  BrotliDecoderDestroyInstance(state);
  // NEEDS_MORE_INPUT here means a truncated stream; trailing bytes after the end count as damage.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
  return out;
}

}  // namespace tovi::desktop
