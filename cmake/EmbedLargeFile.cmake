# kovra_embed_large_file(<target> <symbol> <file>) builds <file> into <target> as
# `extern "C" const unsigned char <symbol>[]`, ending where `<symbol>_end` begins. The assembler
# includes the bytes (.incbin; GCC and MinGW): as an array literal (EmbedFile.cmake) a file of
# megabytes takes the compiler minutes.
function(kovra_embed_large_file target symbol file)
  set(source "${PROJECT_BINARY_DIR}/generated/${symbol}.cpp")
  # The compiler (and so ccache) does not see the included bytes: their hash in the source makes a
  # changed file a changed source, and a change of the file configures again to write it.
  file(SHA256 "${file}" digest)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
  file(CONFIGURE OUTPUT "${source}" @ONLY CONTENT [=[
// Generated: the bytes of @file@; do not edit. The hash is in the assembler text, where a
// compiler cache sees it.
#ifdef _WIN32
asm("# SHA-256 @digest@\n"
    ".section .rdata,\"dr\"\n"
    ".balign 16\n"
    ".globl @symbol@\n"
    "@symbol@:\n"
    ".incbin \"@file@\"\n"
    ".globl @symbol@_end\n"
    "@symbol@_end:\n"
    ".text\n");
#else
asm("# SHA-256 @digest@\n"
    ".pushsection .rodata, \"a\"\n"
    ".balign 16\n"
    ".globl @symbol@\n"
    ".hidden @symbol@\n"
    "@symbol@:\n"
    ".incbin \"@file@\"\n"
    ".globl @symbol@_end\n"
    ".hidden @symbol@_end\n"
    "@symbol@_end:\n"
    ".popsection\n");
#endif
]=])
  target_sources(${target} PRIVATE "${source}")
endfunction()
