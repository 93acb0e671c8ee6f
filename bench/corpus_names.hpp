// The names the small-file benchmarks use: like the small whole-job corpus's files, a few folders
// deep and spread over 131 folders.
#pragma once

#include <cstddef>
#include <string>

namespace kovra::bench_names {

inline std::string corpus_like_name(std::size_t at) {
  return "korpus-maly/akta/" + std::to_string(at % 131) + "/dokument-" + std::to_string(at) + ".bin";
}

}  // namespace kovra::bench_names
