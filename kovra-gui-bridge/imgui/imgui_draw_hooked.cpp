// The library's font and draw-list code, built with its UTF-8 decoding routed through our hook
// (every text it measures or draws is decoded here, and only characters beyond ASCII take the
// call): the bridge bakes glyphs of its fallback font for what the texts actually hold.
// The rename reaches this file only; the rest of the library and our code call the original.
#define ImTextCharFromUtf8 kovra_imgui_text_char_from_utf8
#include "imgui_draw.cpp"
