// The parsed command line of kovra-cli. The parser knows every option of every command but
// nothing of the commands: which options a command reads and which combinations it accepts is
// the command's business.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/command_line.hpp"
#include "core/base/error.hpp"
#include "core/base/names.hpp"
#include "core/config/profiles.hpp"
#include "core/crypto/secret.hpp"
#include "core/disk/sink.hpp"
#include "core/reports/parcel.hpp"

namespace kovra {

// The password that start-up read for --password-stdin; taken out at most once.
struct StdinPasswordSlot {
  std::mutex lock;
  std::optional<SecretBuffer> value;
};

struct CliOptions {
  std::string command;
  std::vector<std::filesystem::path> paths;
  std::vector<std::filesystem::path> to;
  std::vector<HashAlgorithm> algos;
  std::string case_id;
  std::string sender;
  std::string recipient;
  std::optional<std::filesystem::path> output;
  std::optional<std::filesystem::path> dest;
  std::optional<std::filesystem::path> keyfile;
  std::optional<std::string> old_password_env;
  std::optional<std::filesystem::path> identity;
  std::optional<std::filesystem::path> sign;
  std::optional<std::string> sign_password_env;
  std::optional<std::string> password_env;
  std::optional<std::filesystem::path> write;
  std::optional<std::string> name;
  std::optional<std::string> url;
  std::optional<std::filesystem::path> key;
  std::uint64_t split = 0;    // bytes; 0 = one file
  std::uint64_t threads = 0;  // 0 = chosen by the job
  std::uint64_t words = 6;
  std::unique_ptr<StdinPasswordSlot> stdin_password = std::make_unique<StdinPasswordSlot>();
  bool show_names = false;
  bool hide_names = false;
  bool fido = false;
  bool remove_fido = false;
  bool sfx = false;
  bool pad = false;
  bool verify = false;
  bool strong_kdf = false;
  bool custody_report = false;
  bool password_stdin = false;
  bool password_prompt = false;
  bool no_password = false;
  bool generated_password = false;
  bool overwrite = false;
  bool no_bomb_check = false;
  bool json = false;
  DeleteSources source_action = DeleteSources::Keep;
  std::optional<ConflictMode> conflict;
  std::optional<ParcelChannel> channel;
  std::optional<CompressionLevel> level;
  std::optional<CipherSuite> encrypt;
  std::optional<ArchiveFormat> format;
};

// `args` starts with the program name. Every refusal is InvalidInput with the text the user sees.
Result<CliOptions> parse_args(std::span<const OsString> args);

// The value readers of the parser, for the options that take numbers and sizes.
std::optional<std::uint64_t> parse_count(std::string_view text);
// Decimal units KB, MB, GB (any case, decimal comma allowed); none when refused.
std::optional<std::uint64_t> parse_split_size(std::string_view text);
std::optional<CipherSuite> parse_cipher_suite_name(std::string_view text);
std::optional<ParcelChannel> parse_channel_name(std::string_view text);

// The names of the environment variables that hold secrets on this command line.
std::vector<std::string> secret_environment_names(const CliOptions& options);

}  // namespace kovra
