# Builds that look for faults: the sanitizers over everything, the thread
# sanitizer (for the read-ahead workers; it excludes the others), and the fuzz
# targets (clang only: cmake -DCMAKE_CXX_COMPILER=clang++ -DTARVIK_FUZZ=ON).
option(TARVIK_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(TARVIK_TSAN "Build everything with ThreadSanitizer" OFF)
option(TARVIK_FUZZ "Build the libFuzzer targets under fuzz/" OFF)

if(TARVIK_SANITIZE AND TARVIK_TSAN)
  message(FATAL_ERROR "TARVIK_SANITIZE and TARVIK_TSAN cannot go into one build")
endif()

# The sanitizers cannot go into 16-bit code, and these builds would put them
# there: TARVIK.COM is built only by the plain build.
if(TARVIK_SANITIZE OR TARVIK_TSAN OR TARVIK_FUZZ)
  set(TARVIK_DOS OFF CACHE BOOL "Build TARVIK.COM, the DOS program" FORCE)
endif()

if(TARVIK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
endif()

if(TARVIK_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=thread)
endif()
