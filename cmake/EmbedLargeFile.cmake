# kovra_embed_large_file(<target> <symbol> <file>) builds <file> into <target> as
# `extern "C" const unsigned char <symbol>[]`, ending where `<symbol>_end` begins. The assembler
# includes the bytes (.incbin; GCC and MinGW): as an array literal (EmbedFile.cmake) a file of
# megabytes takes the compiler minutes.
function(kovra_embed_large_file target symbol file)
  set(source "${PROJECT_BINARY_DIR}/generated/${symbol}.cpp")
  file(CONFIGURE OUTPUT "${source}" @ONLY CONTENT [=[
// Generated: the bytes of @file@; do not edit.
#ifdef _WIN32
asm(".section .rdata,\"dr\"\n"
    ".balign 16\n"
    ".globl @symbol@\n"
    "@symbol@:\n"
    ".incbin \"@file@\"\n"
    ".globl @symbol@_end\n"
    "@symbol@_end:\n"
    ".text\n");
#else
asm(".pushsection .rodata, \"a\"\n"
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
  # The compiler does not see the included file: rebuild when it changes.
  set_source_files_properties("${source}" TARGET_DIRECTORY ${target} PROPERTIES
    OBJECT_DEPENDS "${file}")
endfunction()
