// This process's standard input and output as byte streams, for a worker process that takes
// its request from its parent through one pipe and answers through the other. A pipe whose
// writer has closed reads as the end of the stream.
// Implemented in standard_streams_posix.cpp and standard_streams_windows.cpp.
#pragma once

#include <memory>

#include "core/base/io.hpp"

namespace kovra {

std::unique_ptr<ByteReader> standard_input_stream();
// Every write is passed on at once; nothing is buffered in the process.
std::unique_ptr<ByteWriter> standard_output_stream();

}  // namespace kovra
