# sx_subsystem(<target> [DEPS <targets>...])
# Makes the library of the subsystem in the current folder from every .cpp
# file in it. A folder that holds only headers gives an interface library.
function(sx_subsystem target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_link_libraries(${target} PUBLIC sx_common ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE sx_common ${ARG_DEPS})
  endif()
endfunction()
