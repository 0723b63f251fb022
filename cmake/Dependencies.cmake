# Third-party libraries, as imported targets:
#   third_party::re2    RE2 regular expressions
#   third_party::asio   Boost.Asio and Boost.Beast (header-only) for HTTP
#   ZLIB::ZLIB          zlib (gzip)
# On Debian they come from libre2-dev, libboost1.74-dev and zlib1g-dev.
# A cross build for Windows points SENTROVA_DEPS_PREFIX at a folder with
# include/ and lib/ of a statically built RE2, and SENTROVA_BOOST_INCLUDE
# at a folder that holds only a `boost` link to Debian's Boost headers, so
# that the cross compiler sees them without the host's other headers.

find_package(ZLIB REQUIRED)

add_library(third_party::asio INTERFACE IMPORTED GLOBAL)
# Error texts of Boost.System in UTF-8 on Windows too, as everywhere else.
set_target_properties(third_party::asio PROPERTIES
  INTERFACE_COMPILE_DEFINITIONS "BOOST_SYSTEM_USE_UTF8;BOOST_ASIO_NO_DEPRECATED;BOOST_BEAST_USE_STD_STRING_VIEW"
  INTERFACE_LINK_LIBRARIES Threads::Threads)
if(WIN32)
  set_property(TARGET third_party::asio APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS "_WIN32_WINNT=0x0601")
  set_property(TARGET third_party::asio APPEND PROPERTY INTERFACE_LINK_LIBRARIES "ws2_32;mswsock")
endif()
if(SENTROVA_BOOST_INCLUDE)
  set_target_properties(third_party::asio PROPERTIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${SENTROVA_BOOST_INCLUDE}"
                                                  INTERFACE_INCLUDE_DIRECTORIES "${SENTROVA_BOOST_INCLUDE}")
else()
  find_path(SENTROVA_BOOST_BEAST boost/beast.hpp REQUIRED)
endif()

if(SENTROVA_DEPS_PREFIX)
  add_library(third_party::re2 STATIC IMPORTED GLOBAL)
  set_target_properties(third_party::re2 PROPERTIES
    IMPORTED_LOCATION "${SENTROVA_DEPS_PREFIX}/lib/libre2.a"
    INTERFACE_INCLUDE_DIRECTORIES "${SENTROVA_DEPS_PREFIX}/include"
    INTERFACE_LINK_LIBRARIES Threads::Threads)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
  add_library(third_party::re2 ALIAS PkgConfig::RE2)
endif()
