# TARVIK.COM: the portable core built as a tiny-model DOS program (code,
# data and stack in one 64 KiB segment at offset 100h), with a runtime of
# our own under platform/dos/runtime. g++ -m16 code needs a 386 or later.
include(CheckCXXCompilerFlag)
# Compiled only: there is no 16-bit C library to link a test program with.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
check_cxx_compiler_flag(-m16 TARVIK_COMPILER_ACCEPTS_M16)
unset(CMAKE_TRY_COMPILE_TARGET_TYPE)
option(TARVIK_DOS "Build TARVIK.COM, the DOS program" ${TARVIK_COMPILER_ACCEPTS_M16})

# The portable pieces of the DOS runtime, also compiled on the host for tests.
set(TARVIK_DOS_PORTABLE_SOURCES
  ${PROJECT_SOURCE_DIR}/platform/dos/runtime/command_tail.cpp
  ${PROJECT_SOURCE_DIR}/platform/dos/runtime/environment_block.cpp
  ${PROJECT_SOURCE_DIR}/platform/dos/runtime/heap.cpp
  ${PROJECT_SOURCE_DIR}/platform/dos/runtime/text_stream.cpp)

if(TARVIK_DOS)
  enable_language(ASM)
  set(TARVIK_DOS_FLAGS
    -m16 -march=i386 -Oz -ffreestanding -fno-exceptions -fno-rtti -nostdlib -nostdinc
    -fno-pic -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-stack-protector
    -fno-threadsafe-statics
    # Each function and object in a section of its own, so that the link
    # keeps only those reached from the entry (the C library subset holds
    # what the compilers may emit calls to, used or not).
    -ffunction-sections -fdata-sections
    # Arguments in registers, and below a 4-byte stack alignment: fewer
    # pushes, no 16-byte frame padding. Nothing outside our own code calls
    # into it but start.S, whose call takes no arguments.
    -mregparm=3)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND TARVIK_DOS_FLAGS -mpreferred-stack-boundary=2
      # Arrays aligned as the ABI asks, not to 32 bytes for vector code
      # that a 386 has not.
      -malign-data=abi
      # The loops in memset and memcpy must not turn into calls to themselves.
      -fno-tree-loop-distribute-patterns)
  else()
    list(APPEND TARVIK_DOS_FLAGS -mstack-alignment=4)
  endif()
  set(TARVIK_DOS_LINKER_SCRIPT ${CMAKE_SOURCE_DIR}/platform/dos/runtime/tarvik_com.ld)
  # GNU ld, whatever links the host programs, into an ELF file (lld reads
  # the script differently); objcopy then writes its bytes from 100h on as
  # the flat image. Linked as ELF, ld can drop what nothing reaches and merge
  # equal strings, which it does not do when it writes a binary itself.
  find_program(TARVIK_DOS_LINKER NAMES ld.bfd ld REQUIRED)
  find_program(TARVIK_DOS_OBJCOPY NAMES objcopy REQUIRED)

  # Start-up, the C library subset and the text streams: every DOS program.
  add_library(tarvik_dos_runtime OBJECT
    ${TARVIK_DOS_PORTABLE_SOURCES}
    platform/dos/runtime/start.S
    platform/dos/runtime/start.cpp
    platform/dos/runtime/stdio.cpp
    platform/dos/runtime/stdlib.cpp
    platform/dos/runtime/string.cpp)
  target_compile_options(tarvik_dos_runtime PUBLIC ${TARVIK_DOS_FLAGS})
  target_include_directories(tarvik_dos_runtime PUBLIC
    platform/dos/runtime/include platform/dos/runtime platform/dos)

  add_library(tarvik_dos_objects OBJECT
    ${TARVIK_CORE_SOURCES}
    app/main.cpp
    platform/dos/console.cpp
    platform/dos/file_input.cpp
    platform/dos/file_search.cpp)
  target_link_libraries(tarvik_dos_objects PRIVATE tarvik_dos_runtime)
  target_compile_definitions(tarvik_dos_objects PRIVATE ${TARVIK_CORE_DEFINITIONS})
  target_include_directories(tarvik_dos_objects PRIVATE app detect pathtext platform)

  # Links the objects of the given object libraries into the flat binary
  # `output`, by way of `target`.elf.
  function(tarvik_add_com target output)
    set(objects)
    foreach(library IN LISTS ARGN)
      list(APPEND objects $<TARGET_OBJECTS:${library}>)
    endforeach()
    set(elf ${CMAKE_CURRENT_BINARY_DIR}/${target}.elf)
    add_custom_command(
      OUTPUT ${output}
      COMMAND ${TARVIK_DOS_LINKER} -m elf_i386 --gc-sections --no-warn-rwx-segments
        -T ${TARVIK_DOS_LINKER_SCRIPT} -o ${elf} ${objects}
      COMMAND ${TARVIK_DOS_OBJCOPY} -O binary ${elf} ${output}
      DEPENDS ${objects} ${ARGN} ${TARVIK_DOS_LINKER_SCRIPT}
      COMMAND_EXPAND_LISTS
      COMMENT "Linking ${output}")
    add_custom_target(${target} ALL DEPENDS ${output})
  endfunction()

  tarvik_add_com(tarvik_com ${CMAKE_BINARY_DIR}/TARVIK.COM tarvik_dos_objects tarvik_dos_runtime)
endif()
