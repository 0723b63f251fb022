# Builds that hunt for faults, each in a build folder of its own:
#   -DSENTROVA_SANITIZE=address,undefined   every library, test and the
#                                           executable under ASan and UBSan
#   -DSENTROVA_SANITIZE=thread              the same under ThreadSanitizer
#   -DSENTROVA_FUZZ=ON                      (clang only) the libFuzzer targets
#                                           of fuzz/, with ASan and UBSan
# Every report ends the process with a failure, so a test or a fuzz run
# that meets one fails instead of printing and going on.

set(SENTROVA_SANITIZE "" CACHE STRING "Sanitizers to build with, e.g. address,undefined or thread")
option(SENTROVA_FUZZ "Build the libFuzzer targets of fuzz/ (clang only)" OFF)

if(SENTROVA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "SENTROVA_FUZZ needs clang (configure with CXX=clang++-14)")
  endif()
  if(NOT SENTROVA_SANITIZE)
    set(SENTROVA_SANITIZE address,undefined)
  endif()
  # Coverage instrumentation for every library; the fuzz targets add the
  # libFuzzer driver at link time.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(SENTROVA_SANITIZE)
  add_compile_options(-fsanitize=${SENTROVA_SANITIZE} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${SENTROVA_SANITIZE})
  # g++ warns at every std::atomic_thread_fence that ThreadSanitizer does
  # not model fences. The only ones are Asio's, in the fenced block around
  # each handler call; a handler passes between threads through the
  # scheduler's queue and its mutex, which TSan does see. Everything else,
  # our code with it, is checked as before.
  if(SENTROVA_SANITIZE MATCHES "thread" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-tsan)
  endif()
endif()

if(SENTROVA_FUZZ)
  add_subdirectory(${PROJECT_SOURCE_DIR}/fuzz ${PROJECT_BINARY_DIR}/fuzz)
endif()
