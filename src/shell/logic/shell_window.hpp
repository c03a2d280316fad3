#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "shell/logic/window_spec.hpp"

// A top-level window as the window plugins see it, whatever the backend.
namespace pelmora::shell {

struct WindowSize {
  int width = 0, height = 0;
};

// Sizes are in physical pixels; main thread only.
class ShellWindow {
 public:
  virtual ~ShellWindow() = default;

  virtual const std::string& label() const = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void focus() = 0;
  virtual void maximize() = 0;
  virtual void unmaximize() = 0;
  virtual void minimize() = 0;
  virtual void center() = 0;
  // A close request: a window whose page handles it asks the page, others
  // close.
  virtual void request_close() = 0;
  // Moves the window with the pointer, from the press that the page saw.
  virtual void start_dragging() = 0;

  virtual bool maximized() const = 0;
  virtual bool minimized() const = 0;
  virtual bool visible() const = 0;
  virtual bool focused() const = 0;
  virtual bool decorated() const = 0;
  virtual bool resizable() const = 0;
  virtual std::string title() const = 0;
  virtual double scale_factor() const = 0;
  virtual WindowSize inner_size() const = 0;
  virtual WindowSize outer_size() const = 0;

  void toggle_maximize() { maximized() ? unmaximize() : maximize(); }
};

// The shell's windows, as the window and webview plugins reach them.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual ShellWindow* find_window(std::string_view label) = 0;
  virtual std::vector<std::string> window_labels() const = 0;
  virtual Result<ShellWindow*> create_window(const WindowSpec& spec) = 0;
  // Whether a window hidden to the tray can be shown again from it.
  virtual bool tray_host_present() const = 0;
};

}  // namespace pelmora::shell
