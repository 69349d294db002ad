// The interface through which a host drives a plug-in's editor. A plug-in without an editor
// answers create_editor with none, and the host runs without a window.
#pragma once

namespace kovra {

class Editor {
 public:
  virtual ~Editor() = default;
};

}  // namespace kovra
