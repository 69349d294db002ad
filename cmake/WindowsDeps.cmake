# Outside libraries of the Windows build: Debian's source packages built with the cross compiler
# by scripts/build-windows-deps into a prefix outside the checkout (KOVRA_WINDOWS_DEPS).
set(KOVRA_WINDOWS_DEPS "" CACHE PATH "Prefix of the cross-built libraries (scripts/build-windows-deps)")
if(NOT EXISTS "${KOVRA_WINDOWS_DEPS}/include/fftw3.h")
  message(FATAL_ERROR "KOVRA_WINDOWS_DEPS (${KOVRA_WINDOWS_DEPS}) holds no cross-built libraries: "
    "run scripts/build-windows-deps")
endif()
list(PREPEND CMAKE_FIND_ROOT_PATH "${KOVRA_WINDOWS_DEPS}")

function(kovra_windows_library name file)
  add_library(${name} STATIC IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION "${KOVRA_WINDOWS_DEPS}/lib/${file}"
    INTERFACE_INCLUDE_DIRECTORIES "${KOVRA_WINDOWS_DEPS}/include")
endfunction()
kovra_windows_library(kovra_win_fftw3f libfftw3f.a)
kovra_windows_library(kovra_win_ebur128 libebur128.a)
kovra_windows_library(kovra_win_soxr libsoxr.a)
