# One place for compiler flags shared by every target of the tree.
add_library(kovra_flags INTERFACE)
target_compile_options(kovra_flags INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  "$<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor;-Wold-style-cast>" -Wcast-align
  "$<$<COMPILE_LANGUAGE:CXX>:-Woverloaded-virtual>" -Wimplicit-fallthrough)
if(KOVRA_WERROR)
  target_compile_options(kovra_flags INTERFACE -Werror)
endif()
if(WIN32)
  target_compile_definitions(kovra_flags INTERFACE NOMINMAX WIN32_LEAN_AND_MEAN UNICODE _UNICODE
    _WIN32_WINNT=0x0A00)
  # Statically linked: the programs must run from a bare folder, as on a user's machine.
  target_link_options(kovra_flags INTERFACE -static -static-libgcc -static-libstdc++)
endif()
if(KOVRA_SANITIZE)
  # g++ 12's flow analysis of the instrumented code reports std::optional members as maybe
  # uninitialized where they are not; the plain builds keep the warning.
  target_compile_options(kovra_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=all -Wno-maybe-uninitialized)
  target_link_options(kovra_flags INTERFACE -fsanitize=address,undefined)
endif()
if(KOVRA_TSAN)
  target_compile_options(kovra_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(kovra_flags INTERFACE -fsanitize=thread)
endif()
if(KOVRA_FUZZ)
  # libc++ 16 keeps std::jthread behind its experimental switch.
  target_compile_options(kovra_flags INTERFACE -stdlib=libc++ -fexperimental-library
    -fsanitize=fuzzer-no-link,address,undefined
    -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(kovra_flags INTERFACE -stdlib=libc++ -fexperimental-library -fsanitize=address,undefined)
endif()
