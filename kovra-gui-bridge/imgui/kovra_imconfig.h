// Our configuration of Dear ImGui 1.86, seen by the library and by every user of it.
#pragma once

#include <cstdint>

#include "kovra-gui-bridge/imgui/gui_assert.hpp"

// A failed check throws kovra::gui::GuiAssertError: the bridge catches it around a frame, so a
// fault in the GUI leaves the editor (and the host) running.
#define IM_ASSERT(expr) \
  ((expr) ? static_cast<void>(0) : ::kovra::gui::imgui_assert_failed(#expr, __FILE__, __LINE__))

// Texture ids are our own 64-bit, never reused numbers, not pointers.
#define ImTextureID std::uint64_t

// Two editor windows run their GUI passes on two threads: each thread has its own current context.
// constinit: the pointer needs no dynamic initialisation, so every use reads the thread's slot
// directly instead of through a thread-local wrapper call (which UBSan also misreads as a null
// load).
struct ImGuiContext;
extern thread_local constinit ImGuiContext* kovra_imgui_current_context;
#define GImGui kovra_imgui_current_context

// Nothing is read from or written to disk (no imgui.ini, no log files), and the library holds no
// platform code: clipboard and IME go through the bridge.
#define IMGUI_DISABLE_FILE_FUNCTIONS
#define IMGUI_DISABLE_WIN32_FUNCTIONS
#define IMGUI_DISABLE_OBSOLETE_FUNCTIONS
#define IMGUI_DISABLE_DEMO_WINDOWS
#define IMGUI_DISABLE_METRICS_WINDOW

// Item hooks (rectangles, labels, status) for the headless GUI test harness; they cost one branch
// per item while no harness listens.
#define IMGUI_ENABLE_TEST_ENGINE
