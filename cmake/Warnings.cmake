# Project-wide compile flags. -ffp-contract=off keeps float results identical on every
# compiler and target: a fused multiply-add is written as fmaf where one is meant.
add_compile_options(-ffp-contract=off)

function(kovra_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
    -Wno-sign-conversion -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
    -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
endfunction()

# Code for one operating system is told apart by its path. In platform/ it sits in a folder
# named for the technology it speaks to (see platform/CMakeLists.txt): alsa/, pulse/, x11/,
# vulkan/ and posix/ build only for Linux; wasapi/, winmm/, d3d12/ and win32/ only for Windows.
# The other components name such files instead: *_posix.cpp and alsa_*, pulse_*, x11_*, vulkan_*
# for Linux; *_win32.cpp and win32_*, wasapi_*, winmm_*, d3d12_* for Windows.
function(kovra_platform_sources list_var)
  if(WIN32)
    set(other "(/(alsa|pulse|x11|vulkan|posix)/.*|_posix\\.cpp|/(alsa|pulse|x11|vulkan)_[^/]*)$")
  else()
    set(other "(/(wasapi|winmm|d3d12|win32)/.*|_win32\\.cpp|/(wasapi|winmm|d3d12|win32)_[^/]*)$")
  endif()
  set(srcs ${${list_var}})
  list(FILTER srcs EXCLUDE REGEX "${other}")
  set(${list_var} ${srcs} PARENT_SCOPE)
endfunction()

# Every library of the project is built from the sources found in its folder, so adding a
# module means adding its .cpp/.hpp pair; tests_* and *_test files are never part of it.
function(kovra_library target dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${dir}/*.cpp")
  kovra_platform_sources(srcs)
  add_library(${target} STATIC ${srcs} "${PROJECT_SOURCE_DIR}/cmake/empty.cpp")
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_compile_features(${target} PUBLIC cxx_std_20)
  kovra_warnings(${target})
endfunction()
