# Project-wide compile flags. -ffp-contract=off keeps float results identical on every
# compiler and target: a fused multiply-add is written as fmaf where one is meant.
add_compile_options(-ffp-contract=off)

function(kovra_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
    -Wno-sign-conversion -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
    -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
endfunction()

# Code for one operating system lives beside its twin for the other and is told apart by its
# name: *_posix.cpp and the ALSA, PulseAudio, X11 and Vulkan layers build only for Linux;
# *_win32.cpp, platform/win32/ and the Win32 window, WASAPI, WinMM and Direct3D 12 layers only
# for Windows.
function(kovra_platform_sources list_var)
  if(WIN32)
    set(other "(_posix\\.cpp|/alsa_[^/]*|/pulse_[^/]*|/x11_[^/]*|/vulkan_[^/]*)$")
  else()
    set(other "(_win32\\.cpp|/win32/.*|/win32_[^/]*|/wasapi_[^/]*|/winmm_[^/]*|/d3d12_[^/]*)$")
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
