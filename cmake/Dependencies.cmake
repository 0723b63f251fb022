# Third-party libraries, as imported targets:
#   sentrova::re2      RE2 regular expressions
#   sentrova::httplib  cpp-httplib HTTP server
#   ZLIB::ZLIB         zlib (gzip)
# On Debian they come from libre2-dev, libcpp-httplib-dev and zlib1g-dev.
# A cross build for Windows points SENTROVA_DEPS_PREFIX at a folder with
# include/ and lib/ of statically built RE2 and the header-only httplib.

find_package(ZLIB REQUIRED)

if(SENTROVA_DEPS_PREFIX)
  add_library(sentrova::re2 STATIC IMPORTED GLOBAL)
  set_target_properties(sentrova::re2 PROPERTIES
    IMPORTED_LOCATION "${SENTROVA_DEPS_PREFIX}/lib/libre2.a"
    INTERFACE_INCLUDE_DIRECTORIES "${SENTROVA_DEPS_PREFIX}/include"
    INTERFACE_LINK_LIBRARIES Threads::Threads)
  add_library(sentrova::httplib INTERFACE IMPORTED GLOBAL)
  set_target_properties(sentrova::httplib PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${SENTROVA_DEPS_PREFIX}/include"
    INTERFACE_COMPILE_DEFINITIONS "CPPHTTPLIB_LISTEN_BACKLOG=SOMAXCONN"
    INTERFACE_LINK_LIBRARIES "Threads::Threads;ws2_32;crypt32")
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
  # Debian's httplib.h only declares; the code lives in libcpp-httplib.so,
  # built with the feature macros that its .pc file lists. We take those
  # macros too, so that our view of its classes matches the library's.
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  add_library(sentrova::re2 ALIAS PkgConfig::RE2)
  add_library(sentrova::httplib INTERFACE IMPORTED GLOBAL)
  set_target_properties(sentrova::httplib PROPERTIES
    INTERFACE_COMPILE_OPTIONS "${HTTPLIB_CFLAGS}"
    INTERFACE_LINK_LIBRARIES "${HTTPLIB_LINK_LIBRARIES};Threads::Threads")
endif()
