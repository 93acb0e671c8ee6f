// Opening the password vault at its default Argon2id cost, beside that derivation alone: the
// difference is what reading the file, the account layer, the AEAD and the entries JSON add.
#include <benchmark/benchmark.h>

#include <array>
#include <filesystem>
#include <string>

#include "core/base/le_bytes.hpp"
#include "core/base/text.hpp"
#include "core/services/vault_file.hpp"
#include "core/system/win.hpp"

namespace kovra {
namespace {

namespace fs = std::filesystem;

constexpr int kEntries = 1'000;

SecretBuffer secret(std::string_view text) { return secret_from_slice(bytes_of(text)); }

// A saved vault of 1,000 entries (labels and passwords of about 20 characters), removed when the
// program ends.
class SavedVault {
 public:
  SavedVault() {
    std::array<std::byte, 8> random{};
    (void)fill_random(random);
    folder_ = fs::temp_directory_path() / ("kovra-vault-bench-" + hex_lower(bytes_text(random)));
    auto vault = create_vault(folder_ / kVaultFileName, secret("hasło główne sejfu"));
    if (!vault) return;
    for (int i = 0; i < kEntries; ++i) {
      (void)vault_put_entry(*vault, "konto " + std::to_string(i) + " w banku",
                            secret("Tajne-Haslo-" + std::to_string(i * 7919) + "!ż"));
    }
    saved_ = save_vault(*vault).has_value();
  }
  ~SavedVault() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  SavedVault(const SavedVault&) = delete;
  SavedVault& operator=(const SavedVault&) = delete;

  bool saved() const { return saved_; }
  fs::path path() const { return folder_ / kVaultFileName; }

 private:
  fs::path folder_;
  bool saved_ = false;
};

const SavedVault& saved_vault() {
  static const SavedVault instance;
  return instance;
}

void BM_VaultOpen1000(benchmark::State& state) {
  const SavedVault& vault = saved_vault();
  if (!vault.saved()) state.SkipWithError("vault not saved");
  const SecretBuffer password = secret("hasło główne sejfu");
  for (auto _ : state) {
    auto opened = open_vault(vault.path(), password);
    if (!opened || opened->entries.size() != kEntries) state.SkipWithError("vault not opened");
    benchmark::DoNotOptimize(opened);
  }
}
BENCHMARK(BM_VaultOpen1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VaultDeriveKeyAlone(benchmark::State& state) {
  const SecretBuffer password = secret("hasło główne sejfu");
  const VaultSalt salt{};
  for (auto _ : state) {
    auto key = vault_derive_key(password, salt, kVaultArgon2Params);
    if (!key) state.SkipWithError("derivation failed");
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_VaultDeriveKeyAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

// Saving after a change: no derivation, only the entries JSON, the AEAD, the account layer and
// the atomic write.
void BM_VaultSave1000(benchmark::State& state) {
  const SavedVault& vault = saved_vault();
  auto opened = open_vault(vault.path(), secret("hasło główne sejfu"));
  if (!opened) {
    state.SkipWithError("vault not opened");
    return;
  }
  for (auto _ : state) {
    if (!save_vault(*opened)) state.SkipWithError("vault not saved");
  }
}
BENCHMARK(BM_VaultSave1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kovra
