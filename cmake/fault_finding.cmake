# Builds that look for faults: the sanitizers over everything, and the fuzz
# targets (clang only: cmake -DCMAKE_CXX_COMPILER=clang++ -DTARVIK_FUZZ=ON).
option(TARVIK_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(TARVIK_FUZZ "Build the libFuzzer targets under fuzz/" OFF)

if(TARVIK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
endif()
