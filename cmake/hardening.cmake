# The hardening a Debian package is expected to have: C library calls checked
# against the sizes the compiler knows (which needs optimisation, so not in a
# Debug build, and not over flags that already choose a level; nor under the
# sanitizers, whose own checks are finer and would report less behind them),
# and relocations resolved at start and then made read-only.
if(NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE" AND NOT TARVIK_SANITIZE)
  foreach(target tarvik_lib tarvik_readers)
    target_compile_definitions(${target} PUBLIC $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  endforeach()
endif()
target_link_options(tarvik PRIVATE LINKER:-z,relro LINKER:-z,now)
