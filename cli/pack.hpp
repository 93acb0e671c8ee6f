// The pack command: the checks only the command line can get wrong, the choice of format,
// output path, password and cipher suite, then the pack job.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "cli/args.hpp"
#include "cli/output.hpp"
#include "cli/secrets.hpp"
#include "core/base/names.hpp"
#include "core/config/policy.hpp"
#include "core/config/policy_password.hpp"
#include "core/jobs/pack.hpp"

namespace kovra {

// What the command hands to the pack job besides the options themselves.
struct PackPlan {
  std::vector<std::filesystem::path> sources;
  std::filesystem::path output;
  ArchiveFormat format = ArchiveFormat::Kovra;
  std::vector<PublicKey> recipients;
  std::shared_ptr<const UnlockedIdentity> signer;
  std::optional<SecretBuffer> password;
  CipherSuite suite = CipherSuite::None;
};

// The format an output name asks for: "x.zip", "x.TAR.GZ", "x.tgz"; none for the names of
// single-stream files ("notes.gz") and unknown endings.
std::optional<ArchiveFormat> format_from_extension(const std::filesystem::path& path);

// The archive beside the first source when -o is not given: "report.pdf" gives "report.kvip",
// the folder "photos" gives "photos.kvip", several sources in "dane" give "dane/dane.kvip".
std::filesystem::path default_pack_output(std::span<const std::filesystem::path> sources, ArchiveFormat format,
                                          bool sfx);

// The cipher suite of an archive: recipients take --encrypt as given (ChaCha20 with AES by
// default); with a password a named cipher wins, otherwise the own format takes ChaCha20 with
// AES and the other formats AES; without a password there is none.
CipherSuite choose_pack_suite(std::optional<CipherSuite> encrypt, bool has_recipients, bool has_password,
                                 ArchiveFormat format);

// Checks the options and gathers the recipients, the signer and the secrets; `prompt` asks for
// a typed password. A password asked for because the archive needs one (no source was given)
// is asked twice when `confirm_asked`, which the command sets when a person types at a terminal.
Result<PackPlan> plan_pack(CliOptions& options, const SecretPrompt& prompt, bool confirm_asked);

// "kovra-sfx.exe" beside this program, when it is a regular file.
Result<std::filesystem::path> find_sfx_stub();

// The pack job's request as the command line fills it; the plan's secrets move into it.
PackOptions pack_job_options(PackPlan& plan, const CliOptions& options);

// The result event's "report" object, and the text summary on standard output.
CliEvent pack_result_json(const PackResult& result);
std::string pack_result_text(const PackResult& result);

}  // namespace kovra
