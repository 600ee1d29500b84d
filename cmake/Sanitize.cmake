# Sanitizer and fuzz builds.
#   KV_SANITIZE=ON  everything with AddressSanitizer and UndefinedBehaviorSanitizer; a finding
#                   stops the program (no recovery).
#   KV_FUZZ=ON      the same instrumentation plus libFuzzer coverage (clang only); the targets
#                   under fuzz/ are built.
option(KV_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(KV_FUZZ "Build the libFuzzer targets under fuzz/ (needs clang)" OFF)

set(KV_LSAN_SUPPRESSIONS ${CMAKE_CURRENT_LIST_DIR}/lsan.supp)

if(KV_SANITIZE OR KV_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
  # Default runtime options and the leak suppressions, linked into every program, so that a
  # test run by hand behaves as under ctest.
  add_library(kv_sanitize_defaults OBJECT ${CMAKE_CURRENT_LIST_DIR}/SanitizeDefaults.cpp)
  target_compile_definitions(kv_sanitize_defaults PRIVATE KV_LSAN_SUPPRESSIONS="${KV_LSAN_SUPPRESSIONS}")
  link_libraries(kv_sanitize_defaults)
endif()

if(KV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KV_FUZZ needs clang: -DCMAKE_CXX_COMPILER=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options("SHELL:-include ${CMAKE_CURRENT_LIST_DIR}/SourceLocationCompat.h")
endif()
