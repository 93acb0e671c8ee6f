// Hostile PDF files (tests/support/pdf_hostile.hpp) at the sizes that once took minutes or
// gigabytes, each read by kovra-cli pdf-lock and by link analysis, each in a child process: the
// time, the processor time (the figure to trust on a busy machine), the peak resident memory
// (getrusage of the child) and the exit code, 0 for a copy written or a report made. A refusal for the memory budget is the expected end of the shapes
// that inflate to more than it allows.
//
//   kovra_pdf_hostile [--cli PATH] [--work DIR]
//
// Default: kovra-cli of this build, a temporary folder removed at the end.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/child_run.hpp"
#include "core/reports/link_analysis.hpp"
#include "tests/support/cli_run.hpp"
#include "tests/support/pdf_hostile.hpp"

namespace {

namespace fs = std::filesystem;
using kovra::bench::ChildRun;

constexpr std::size_t kMiB = std::size_t{1} << 20;

struct Shape {
  std::string name;
  std::function<std::string()> make;
};

std::string repeated(std::string_view text, std::size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

std::vector<Shape> shapes() {
  using namespace kovra::testing;
  return {
      {"dictionary of 50,000 keys", [] { return many_keys_file(50'000); }},
      {"dictionary of 200,000 keys", [] { return many_keys_file(200'000); }},
      {"no startxref, no endstream, 1 MB", [] { return unterminated_file(kMiB, false); }},
      {"no startxref, no endstream, 8 MB", [] { return unterminated_file(8 * kMiB, false); }},
      {"strings never closed, 8 MB", [] { return unterminated_file(8 * kMiB, true); }},
      {"20,000 Lengths of one 2,000,000 array", [] { return shared_length_file(20'000, 2'000'000); }},
      {"object stream of 16 M integers", [] { return integer_object_stream_file(16'000'000); }},
      {"object stream of 40 M integers", [] { return integer_object_stream_file(40'000'000); }},
      {"content of 16 M operands", [] { return shared_content_file(1, repeated("0 ", 16'000'000) + "Tj"); }},
      {"60 pages sharing 255 MiB of content", [] { return shared_content_file(60, std::string(255 * kMiB, ' ') + "BT (a) Tj ET"); }},
  };
}

int analyse_links(const fs::path& file) {
  const std::string bytes = kovra::testing::read_whole_file(file);
  return kovra::analyse_document_links(bytes, "pdf", {}) ? 0 : 1;
}

void print_row(const std::string& shape, std::size_t size, const char* reader, const ChildRun& run) {
  std::printf("%-40s %9.2f %-9s %9.2f %9.2f %10.1f %5d\n", shape.c_str(), static_cast<double>(size) / kMiB, reader, run.seconds,
              run.cpu_seconds, static_cast<double>(run.peak_kib) / 1024.0, run.exit_code);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::string cli = KOVRA_CLI_PATH;
  fs::path work;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--cli") cli = argv[i + 1];
    if (option == "--work") work = argv[i + 1];
  }
  const bool temporary = work.empty();
  if (temporary) work = fs::temp_directory_path() / ("kovra-pdf-hostile-" + std::to_string(::getpid()));
  fs::create_directories(work);
  const fs::path password = work / "password";
  kovra::testing::write_whole_file(password, "hasło-próbne-1");
  std::printf("%-40s %9s %-9s %9s %9s %10s %5s\n", "shape", "file MiB", "reader", "seconds", "cpu s", "peak MiB", "exit");
  for (const Shape& shape : shapes()) {
    const fs::path source = work / "hostile.pdf";
    const fs::path copy = work / "copy.pdf";
    const std::string bytes = shape.make();
    kovra::testing::write_whole_file(source, bytes);
    fs::remove(copy);
    print_row(shape.name, bytes.size(), "pdf-lock",
              kovra::bench::run_child({cli, "pdf-lock", source.string(), "-o", copy.string(), "--password-stdin"},
                                      password.string()));
    print_row(shape.name, bytes.size(), "links", kovra::bench::run_forked([&source] { return analyse_links(source); }));
  }
  if (temporary) {
    std::error_code ignored;
    fs::remove_all(work, ignored);
  }
  return 0;
}
