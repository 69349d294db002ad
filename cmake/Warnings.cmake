# Project-wide compile flags. -ffp-contract=off keeps float results identical on every
# compiler and target: a fused multiply-add is written as fmaf where one is meant.
add_compile_options(-ffp-contract=off)

function(kovra_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
    -Wno-sign-conversion -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
    -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
endfunction()

# Every library of the project is built from the sources found in its folder, so adding a
# module means adding its .cpp/.hpp pair; tests_* and *_test files are never part of it.
function(kovra_library target dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${dir}/*.cpp")
  add_library(${target} STATIC ${srcs} "${PROJECT_SOURCE_DIR}/cmake/empty.cpp")
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_compile_features(${target} PUBLIC cxx_std_20)
  kovra_warnings(${target})
endfunction()
