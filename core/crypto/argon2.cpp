#include <argon2.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <thread>

#include "core/base/block_memory.hpp"
#include "core/crypto/argon2.hpp"
#include "core/crypto/secret.hpp"

namespace kovra {
namespace {

std::uint8_t* bytes(std::span<const std::byte> data) {
  // The library takes non-const pointers; without the clear flags it only reads the inputs.
  return reinterpret_cast<std::uint8_t*>(const_cast<std::byte*>(data.data()));
}

std::uint32_t size32(std::span<const std::byte> data) {
  return static_cast<std::uint32_t>(data.size());
}

// The blocks (256 MiB at the archive's cost) come from the large-buffer memory: in huge pages
// where the system offers them, a fresh small page costs a fault whose price on a virtual machine
// made up a third of the derivation. The library reports a null block memory as its own
// allocation error.
int allocate_blocks(std::uint8_t** memory, std::size_t bytes) {
  try {
    *memory = static_cast<std::uint8_t*>(allocate_block_memory(bytes));
  } catch (const std::bad_alloc&) {
    *memory = nullptr;
  }
  return 0;
}

// The library wipes the blocks before it hands them back (see the flags below).
void free_blocks(std::uint8_t* memory, std::size_t bytes) { free_block_memory(memory, bytes); }

}  // namespace

Status argon2id_compute(const Argon2Inputs& inputs, const Argon2Params& params,
                        std::span<std::byte> out, Argon2Threading threading) {
  const unsigned processors = std::max(1U, std::thread::hardware_concurrency());
  argon2_context context{};
  context.out = reinterpret_cast<std::uint8_t*>(out.data());
  context.outlen = static_cast<std::uint32_t>(out.size());
  context.pwd = bytes(inputs.password);
  context.pwdlen = size32(inputs.password);
  context.salt = bytes(inputs.salt);
  context.saltlen = size32(inputs.salt);
  context.secret = bytes(inputs.secret);
  context.secretlen = size32(inputs.secret);
  context.ad = bytes(inputs.associated);
  context.adlen = size32(inputs.associated);
  context.t_cost = params.passes;
  context.m_cost = params.memory_kib;
  context.lanes = params.lanes;
  context.threads = threading == Argon2Threading::sequential ? 1 : std::min(params.lanes, processors);
  context.version = ARGON2_VERSION_13;
  // The library wipes the blocks before it frees them (FLAG_clear_internal_memory, on unless a
  // program turns it off; this one never does). Its default flags leave the inputs alone.
  context.flags = ARGON2_DEFAULT_FLAGS;
  context.allocate_cbk = allocate_blocks;
  context.free_cbk = free_blocks;
  const int result = argon2_ctx(&context, Argon2_id);
  if (result != ARGON2_OK) {
    wipe(out);
    return fail(CoreError::invalid_input(std::string("Argon2id: ") + argon2_error_message(result)));
  }
  return {};
}

}  // namespace kovra
