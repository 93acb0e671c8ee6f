/*
 * Turns PPMd-packed data into a ByteReader for the 7z and ZIP flavours. An opener checks the
 * parameters, then the memory limit, then allocates the model and gives it with the source to a
 * PpmdReader. Reads ask the C model for one symbol per output byte, and the model calls back into
 * InputBytes for packed bytes. That callback can only return a byte, so source failures are stored
 * in InputBytes and picked up by the reader after the symbol.
 */
#include "core/codecs/ppmd.hpp"

#include <Ppmd7.h>
#include <Ppmd8.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/base/bytes.hpp"
#include "core/base/cancel.hpp"
#include "core/codecs/raw_decoder.hpp"

namespace kovra {
namespace {

constexpr std::size_t kInputBytes = 64 * 1024;
constexpr std::uint32_t kMebibyte = 1024 * 1024;

void* model_alloc(ISzAllocPtr, size_t size) { return std::malloc(size); }
void model_free(ISzAllocPtr, void* address) { std::free(address); }
// Ppmd7 and Ppmd8 memory must be freed through the same table that allocated it, so both model
// classes pass this one to Alloc and Free.
const ISzAlloc kModelAlloc{model_alloc, model_free};

std::error_code raw_error(int code) { return {code, raw_decode_category()}; }

// The bytes the range decoder pulls one at a time, from a buffer refilled from the source. The
// model cannot be told to wait, so a source that fails or ends hands it zeros from then on and
// the reader reports the failure after the symbol.
class InputBytes {
 public:
  explicit InputBytes(std::unique_ptr<ByteReader> source) : source_(std::move(source)), buffer_(kInputBytes) {
    port_.vt.Read = &InputBytes::read_byte;
    // The C code gets only the address of port_.vt, and this pointer leads back from it to the
    // object. A copied or moved object would leave the pointer aimed at the old one, which is why
    // copying is deleted.
    port_.owner = this;
  }
  InputBytes(const InputBytes&) = delete;
  InputBytes& operator=(const InputBytes&) = delete;

  IByteInPtr port() const { return &port_.vt; }
  bool failed() const { return static_cast<bool>(failure_); }
  std::error_code failure() const { return failure_; }

 private:
  struct Port {
    // Must stay the first member: read_byte casts the address of vt back to the whole Port.
    IByteIn vt;
    InputBytes* owner;
  };

  static Byte read_byte(IByteInPtr port) { return reinterpret_cast<const Port*>(port)->owner->next(); }

  Byte next() {
    // The zero returned here is filler, not data. Callers of the model have to check failed()
    // before they trust a symbol.
    if (at_ == end_ && !refill()) return 0;
    return static_cast<Byte>(buffer_[at_++]);
  }

  bool refill() {
    // A failure is final: once the source has failed or ended it is not read again, however many
    // more bytes the model asks for.
    if (failure_) return false;
    const auto got = read_retrying(*source_, buffer_);
    if (!got) failure_ = got.error();
    else if (*got == 0) failure_ = raw_error(kRawTruncated);
    if (failure_) return false;
    at_ = 0;
    end_ = *got;
    return true;
  }

  std::unique_ptr<ByteReader> source_;
  std::vector<std::byte> buffer_;
  std::size_t at_ = 0;
  std::size_t end_ = 0;
  std::error_code failure_;
  Port port_{};
};

// Variant H with the 7z range coder.
class Ppmd7Model {
 public:
  // Construct clears the model's memory pointer, so the destructor's Free also works when allocate
  // was never called or failed.
  Ppmd7Model() { Ppmd7_Construct(&model_); }
  ~Ppmd7Model() { Ppmd7_Free(&model_, &kModelAlloc); }
  Ppmd7Model(const Ppmd7Model&) = delete;
  Ppmd7Model& operator=(const Ppmd7Model&) = delete;

  bool allocate(std::uint32_t memory) { return Ppmd7_Alloc(&model_, memory, &kModelAlloc) != 0; }
  void set_order(unsigned order) { order_ = order; }
  bool start(IByteInPtr input) {
    // The stream has to be set before the range decoder starts, since RangeDec_Init already reads
    // its first bytes through it. The model's memory must have been allocated before Ppmd7_Init
    // lays out its tables there.
    model_.rc.dec.Stream = input;
    Ppmd7_Init(&model_, order_);
    return Ppmd7z_RangeDec_Init(&model_.rc.dec) != 0;
  }
  int decode() { return Ppmd7z_DecodeSymbol(&model_); }

 private:
  CPpmd7 model_{};
  unsigned order_ = 0;
};

// Variant I revision 1 with its own range coder, as ZIP stores it.
class Ppmd8Model {
 public:
  Ppmd8Model() { Ppmd8_Construct(&model_); }
  ~Ppmd8Model() { Ppmd8_Free(&model_, &kModelAlloc); }
  Ppmd8Model(const Ppmd8Model&) = delete;
  Ppmd8Model& operator=(const Ppmd8Model&) = delete;

  bool allocate(std::uint32_t memory) { return Ppmd8_Alloc(&model_, memory, &kModelAlloc) != 0; }
  void set_order(unsigned order, unsigned restore_method) {
    order_ = order;
    restore_method_ = restore_method;
  }
  bool start(IByteInPtr input) {
    // Same order as in Ppmd7Model::start: the stream first, because Init_RangeDec reads from it.
    model_.Stream.In = input;
    Ppmd8_Init(&model_, order_, restore_method_);
    return Ppmd8_Init_RangeDec(&model_) != 0;
  }
  int decode() { return Ppmd8_DecodeSymbol(&model_); }

 private:
  CPpmd8 model_{};
  unsigned order_ = 0;
  unsigned restore_method_ = 0;
};

// Exactly `decoded_size` symbols of the model; the range decoder starts with the first read, so
// opening reads nothing.
template <class Model>
class PpmdReader final : public ByteReader {
 public:
  PpmdReader(std::unique_ptr<Model> model, std::unique_ptr<ByteReader> source, std::uint64_t decoded_size)
      : model_(std::move(model)), input_(std::move(source)), left_(decoded_size) {}

  IoResult<std::size_t> read(std::span<std::byte> out) override {
    // The order of these checks matters: model_ is gone after a failure and after the last byte,
    // and both cases return here before it is touched. A decoded size of 0 therefore ends at once
    // without reading the source.
    if (failure_) return std::unexpected(failure_);
    if (left_ == 0 || out.empty()) return 0;
    if (!started_ && !start()) return std::unexpected(failure_);
    // Compared in 64 bits, so a remaining size above the range of size_t is not cut before the
    // minimum is taken.
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), left_));
    for (std::size_t i = 0; i < count; ++i) {
      const int symbol = model_->decode();
      // Checked after every symbol, because a model fed filler zeros can still return plausible
      // bytes. Negative symbols are the end mark or a data error. Bytes already put in out by this
      // call are not reported to the caller.
      if (symbol < 0 || input_.failed()) return fail_with(raw_error(kRawCorrupt));
      out[i] = static_cast<std::byte>(symbol);
    }
    left_ -= count;
    if (left_ == 0) model_.reset();  // the model's memory goes as soon as its last byte is out
    return count;
  }

 private:
  bool start() {
    // Set before the attempt; a failed start leaves failure_ behind, so later reads return that
    // error and do not start again.
    started_ = true;
    if (!model_->start(input_.port()) || input_.failed()) fail_with(raw_error(kRawCorrupt));
    return !failure_;
  }

  // A failing source explains a failing model better than the model does.
  std::unexpected<std::error_code> fail_with(std::error_code model_failure) {
    failure_ = input_.failed() ? input_.failure() : model_failure;
    model_.reset();
    return std::unexpected(failure_);
  }

  std::unique_ptr<Model> model_;
  InputBytes input_;
  std::uint64_t left_;
  bool started_ = false;
  std::error_code failure_;
};

Status check_memory(std::uint64_t memory, std::uint64_t memory_limit) {
  if (memory <= memory_limit) return {};
  return fail(CoreError::limit("PPMd: model wymaga " + std::to_string(memory / kMebibyte) + " MiB pamieci, dozwolone " +
                               std::to_string(memory_limit / kMebibyte) + " MiB"));
}

template <class Model>
Status allocate(Model& model, std::uint32_t memory) {
  if (model.allocate(memory)) return {};
  return fail(CoreError::limit("PPMd: brak " + std::to_string(memory / kMebibyte) + " MiB pamieci na model"));
}

Status read_header(ByteReader& source, std::span<std::byte> header) {
  // A source may hand over fewer bytes than asked, even one at a time, so the loop goes on until
  // the header is full. It takes nothing beyond the header, which leaves the source at the first
  // byte of the range coder.
  while (!header.empty()) {
    const auto got = read_retrying(source, header);
    if (!got) return fail(CoreError::io(got.error()));
    if (*got == 0) return fail(CoreError::corrupted("PPMd: dane urywaja sie w naglowku"));
    header = header.subspan(*got);
  }
  return {};
}

}  // namespace

Result<ZipPpmdParameters> parse_zip_ppmd_header(std::span<const std::byte, kZipPpmdHeaderSize> header) {
  const auto value = load_le<std::uint16_t>(std::span<const std::byte>(header));
  ZipPpmdParameters parameters;
  // Bytes F5 10 load as 0x10F5: order 5 + 1 = 6, memory 0x0F + 1 = 16 MiB, restoration method 1.
  // The memory field has 8 bits, so it reaches 256 MiB at most and fits 32 bits.
  parameters.order = (value & 0x0Fu) + 1;
  parameters.memory = (((value >> 4) & 0xFFu) + 1) * kMebibyte;
  parameters.restore_method = value >> 12;
  if (parameters.order < kZipPpmdMinOrder) {
    return fail(CoreError::unsupported("PPMd: rzad modelu " + std::to_string(parameters.order)));
  }
  if (parameters.restore_method >= kZipPpmdRestoreMethods) {
    return fail(CoreError::unsupported("PPMd: metoda odtwarzania modelu " + std::to_string(parameters.restore_method)));
  }
  return parameters;
}

Result<std::unique_ptr<ByteReader>> open_ppmd7_reader(std::span<const std::byte> properties,
                                                      std::unique_ptr<ByteReader> source,
                                                      std::uint64_t decoded_size, std::uint64_t memory_limit) {
  // The exact size is checked first because the order byte and the four memory bytes are then read
  // without further checks. Properties 06 00 00 00 01 give order 6 and 0x01000000 bytes, 16 MiB.
  if (properties.size() != kPpmd7PropertiesSize) return fail(CoreError::unsupported("PPMd: nieprawidlowe parametry"));
  const auto order = static_cast<unsigned>(properties[0]);
  const auto memory = load_le<std::uint32_t>(properties.subspan(1));
  if (order < kPpmd7MinOrder || order > kPpmd7MaxOrder) {
    return fail(CoreError::unsupported("PPMd: rzad modelu " + std::to_string(order)));
  }
  if (memory < kPpmd7MinMemory || memory > PPMD7_MAX_MEM_SIZE) {
    return fail(CoreError::unsupported("PPMd: rozmiar modelu " + std::to_string(memory)));
  }
  if (auto checked = check_memory(memory, memory_limit); !checked) return std::unexpected(checked.error());
  auto model = std::make_unique<Ppmd7Model>();
  if (auto allocated = allocate(*model, memory); !allocated) return std::unexpected(allocated.error());
  model->set_order(order);
  return std::make_unique<PpmdReader<Ppmd7Model>>(std::move(model), std::move(source), decoded_size);
}

Result<std::unique_ptr<ByteReader>> open_zip_ppmd_reader(std::unique_ptr<ByteReader> source,
                                                         std::uint64_t decoded_size, std::uint64_t memory_limit) {
  std::array<std::byte, kZipPpmdHeaderSize> header{};
  // Reads through the same source that the reader takes over below, so decoding carries on right
  // behind the header.
  if (auto read = read_header(*source, header); !read) return std::unexpected(read.error());
  const auto parameters = parse_zip_ppmd_header(header);
  if (!parameters) return std::unexpected(parameters.error());
  if (auto checked = check_memory(parameters->memory, memory_limit); !checked) return std::unexpected(checked.error());
  auto model = std::make_unique<Ppmd8Model>();
  if (auto allocated = allocate(*model, parameters->memory); !allocated) return std::unexpected(allocated.error());
  model->set_order(parameters->order, parameters->restore_method);
  return std::make_unique<PpmdReader<Ppmd8Model>>(std::move(model), std::move(source), decoded_size);
}

}  // namespace kovra
