// Listener for the characters the GUI library decodes from the texts it measures and draws: the
// bridge learns from it which characters its fonts must hold, whichever widget or draw call shows
// the text.
#pragma once

namespace kovra::gui {

class CharListener {
 public:
  virtual ~CharListener() = default;
  // Every character beyond ASCII, as the library decoded it (U+FFFD for malformed UTF-8).
  virtual void char_decoded(unsigned int codepoint) = 0;
};

// Attaches (or with nullptr detaches) the listener of the calling thread, whose GUI pass decodes
// the texts; returns the one attached before.
CharListener* set_char_listener(CharListener* listener);

}  // namespace kovra::gui
