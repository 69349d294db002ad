// first_image_probe COMMAND [ARGS...]: starts COMMAND and prints the milliseconds from its start
// until the first top-level window of the (otherwise empty) X display shows a pixel that is not
// black; COMMAND is then stopped. Exits 1, printing why, when COMMAND ends first or nothing shows
// within 30 s.
//
// Each poll reads nine rows of the window (a few kilobytes), once a millisecond. Dumping the whole
// window in a loop (xwd) would keep the single-threaded X server busy with megabyte-sized reads,
// so every round trip of the program being measured would wait behind them, and a shell loop
// only looks every few tens of milliseconds.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

extern char** environ;

namespace {

// A window that went away or changed size between the query and the read is tried again on the
// next poll.
int ignore_errors(Display*, XErrorEvent*) {
  return 0;
}

// The first viewable top-level window larger than 1 x 1 (the servers' own helper windows are 1 x 1).
std::optional<Window> first_window(Display* display) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  std::optional<Window> found;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) {
    return found;
  }
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, children[i], &attributes) != 0 &&
        attributes.map_state == IsViewable && attributes.width > 1 && attributes.height > 1) {
      found = children[i];
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

// Whether one of nine rows spread over the window (its top and bottom rows among them) holds a
// pixel that is not black.
bool shows_something(Display* display, Window window) {
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes) == 0) return false;
  const int width = attributes.width;
  const int height = attributes.height;
  for (int i = 0; i <= 8; ++i) {
    const int y = (height - 1) * i / 8;
    XImage* row = XGetImage(display, window, 0, y, static_cast<unsigned>(width), 1, AllPlanes,
                            ZPixmap);
    if (row == nullptr) return false;
    bool lit = false;
    for (int x = 0; x < width && !lit; ++x) lit = (XGetPixel(row, x, 0) & 0xFFFFFFul) != 0;
    XDestroyImage(row);
    if (lit) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: first_image_probe COMMAND [ARGS...]\n", stderr);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fputs("first_image_probe: cannot open the X display\n", stderr);
    return 1;
  }
  XSetErrorHandler(ignore_errors);

  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  if (posix_spawnp(&child, argv[1], nullptr, nullptr, argv + 1, environ) != 0) {
    std::fprintf(stderr, "first_image_probe: cannot start %s\n", argv[1]);
    return 1;
  }
  std::optional<std::chrono::milliseconds> shown;
  const char* failure = nullptr;
  while (!shown && failure == nullptr) {
    if (auto window = first_window(display); window && shows_something(display, *window)) {
      shown = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - start);
      break;
    }
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) {
      failure = "the command ended before its window showed anything";
      child = 0;
    } else if (std::chrono::steady_clock::now() - start > std::chrono::seconds(30)) {
      failure = "nothing showed within 30 s";
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  if (child != 0) {
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
  }
  XCloseDisplay(display);
  if (!shown) {
    std::fprintf(stderr, "first_image_probe: %s\n", failure);
    return 1;
  }
  std::printf("%lld\n", static_cast<long long>(shown->count()));
  return 0;
}
