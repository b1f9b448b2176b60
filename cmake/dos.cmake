# TARVIK.COM: the portable core built as a tiny-model DOS program (code,
# data and stack in one 64 KiB segment at offset 100h), with a runtime of
# our own under platform/dos. g++ -m16 code needs a 386 or later.
include(CheckCXXCompilerFlag)
# Compiled only: there is no 16-bit C library to link a test program with.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
check_cxx_compiler_flag(-m16 TARVIK_COMPILER_ACCEPTS_M16)
unset(CMAKE_TRY_COMPILE_TARGET_TYPE)
option(TARVIK_DOS "Build TARVIK.COM, the DOS program" ${TARVIK_COMPILER_ACCEPTS_M16})

# The portable pieces of the DOS runtime, also compiled on the host for tests.
set(TARVIK_DOS_PORTABLE_SOURCES
  platform/dos/command_tail.cpp
  platform/dos/environment_block.cpp
  platform/dos/heap.cpp
  platform/dos/text_stream.cpp)

if(TARVIK_DOS)
  enable_language(ASM)
  set(TARVIK_DOS_FLAGS
    -m16 -march=i386 -Os -ffreestanding -fno-exceptions -fno-rtti -nostdlib -nostdinc
    -fno-pic -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-stack-protector
    -fno-threadsafe-statics
    # The loops in memset and memcpy must not turn into calls to themselves.
    -fno-tree-loop-distribute-patterns)
  set(TARVIK_DOS_LINKER_SCRIPT ${CMAKE_SOURCE_DIR}/platform/dos/tarvik_com.ld)

  # Start-up, the C library subset and the text streams: every DOS program.
  add_library(tarvik_dos_runtime OBJECT
    ${TARVIK_DOS_PORTABLE_SOURCES}
    platform/dos/start.S
    platform/dos/start.cpp
    platform/dos/stdio.cpp
    platform/dos/stdlib.cpp
    platform/dos/string.cpp)
  target_compile_options(tarvik_dos_runtime PUBLIC ${TARVIK_DOS_FLAGS})
  target_include_directories(tarvik_dos_runtime PUBLIC platform/dos/include platform/dos)

  add_library(tarvik_dos_objects OBJECT
    ${TARVIK_CORE_SOURCES}
    app/main.cpp
    platform/dos/console.cpp
    platform/dos/file_input.cpp
    platform/dos/file_search.cpp)
  target_link_libraries(tarvik_dos_objects PRIVATE tarvik_dos_runtime)
  target_include_directories(tarvik_dos_objects PRIVATE app detect pathtext platform)

  # Links the objects of the given object libraries into the flat binary `output`.
  function(tarvik_add_com target output)
    set(objects)
    foreach(library IN LISTS ARGN)
      list(APPEND objects $<TARGET_OBJECTS:${library}>)
    endforeach()
    add_custom_command(
      OUTPUT ${output}
      COMMAND ${CMAKE_LINKER} -m elf_i386 -T ${TARVIK_DOS_LINKER_SCRIPT} -o ${output} ${objects}
      DEPENDS ${objects} ${ARGN} ${TARVIK_DOS_LINKER_SCRIPT}
      COMMAND_EXPAND_LISTS
      COMMENT "Linking ${output}")
    add_custom_target(${target} ALL DEPENDS ${output})
  endfunction()

  tarvik_add_com(tarvik_com ${CMAKE_BINARY_DIR}/TARVIK.COM tarvik_dos_objects tarvik_dos_runtime)
endif()

if(TARVIK_DOS AND BUILD_TESTING)
  # The helper that runs one case under DOS with its streams captured.
  add_library(tarvik_runcase_objects OBJECT tests/dos/runcase.cpp)
  target_link_libraries(tarvik_runcase_objects PRIVATE tarvik_dos_runtime)
  tarvik_add_com(tarvik_runcase ${CMAKE_BINARY_DIR}/RUNCASE.COM
    tarvik_runcase_objects tarvik_dos_runtime)
endif()

if(BUILD_TESTING)
  # The portable pieces of the runtime, tested on the host.
  target_sources(tarvik_tests PRIVATE
    ${TARVIK_DOS_PORTABLE_SOURCES}
    tests/dos/command_tail_test.cpp
    tests/dos/environment_block_test.cpp
    tests/dos/heap_test.cpp
    tests/dos/text_stream_test.cpp)

  # The end-to-end table under DOSBox: skipped when it or mtools is missing
  # (a failure under CI=true).
  add_test(NAME end_to_end_dos
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tests/e2e/run_dos.py
      ${CMAKE_BINARY_DIR}/TARVIK.COM ${CMAKE_BINARY_DIR}/RUNCASE.COM)
  set_tests_properties(end_to_end_dos PROPERTIES SKIP_RETURN_CODE 77)
endif()
