// A stand-in for the system's tar.exe in the Windows tests (Wine has none): it does what its first
// argument says, so the runner's streams, limits, cancel and job can be shown for real.
//   print N     N bytes of 'x' on standard output
//   fail TEXT   TEXT on standard error, exit code 2
//   args ...    every argument after it on a line of its own, as it arrived
//   env NAME    the variable's value, or nothing
//   sleep       sleeps for 30 s
//   grab        commits 3 GiB and touches it, exit 0 if that worked
//   -tf PATH    lists "a.txt" and "folder/"
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::string mode = argv[1];
  if (mode == "print" && argc > 2) {
    const std::vector<char> block(65536, 'x');
    for (long long left = std::atoll(argv[2]); left > 0;) {
      const auto n = static_cast<std::size_t>(left < 65536 ? left : 65536);
      std::fwrite(block.data(), 1, n, stdout);
      left -= static_cast<long long>(n);
    }
    return 0;
  }
  if (mode == "fail" && argc > 2) {
    std::fputs(argv[2], stderr);
    return 2;
  }
  if (mode == "args") {
    for (int i = 2; i < argc; ++i) std::printf("%s\n", argv[i]);
    return 0;
  }
  if (mode == "env" && argc > 2) {
    const char* value = std::getenv(argv[2]);
    if (value != nullptr) std::fputs(value, stdout);
    return 0;
  }
  if (mode == "sleep") {
    Sleep(30'000);
    return 0;
  }
  if (mode == "grab") {
    const SIZE_T size = 3ull << 30;
    void* memory = VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (memory == nullptr) return 3;
    std::memset(memory, 1, size);
    return 0;
  }
  if (mode == "-tf") {
    std::printf("a.txt\r\nfolder/\r\n");
    return 0;
  }
  return 1;
}
