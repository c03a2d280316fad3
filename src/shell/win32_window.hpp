#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "core/result.hpp"
#include "shell/logic/shell_window.hpp"
#include "shell/logic/window_spec.hpp"

namespace pelmora::shell {

// Makes the process aware of each monitor's scale, where the manifest did
// not already (a host that ignores it); before the first window.
void enable_per_monitor_dpi();

// A top-level Win32 window made from a WindowSpec: its size and minimum
// size in the page's pixels, scaled to its monitor; without decorations it
// has no system frame and finds its resize edges and title bar itself
// (WM_NCHITTEST). The web content goes into its client area.
class Win32Window final : public ShellWindow {
 public:
  struct Events {
    // The page decides what a close request does (page_handles_close).
    std::function<void()> close_requested;
    // The system destroyed the window (after a close that is not the page's).
    std::function<void()> destroyed;
  };

  static Result<std::unique_ptr<Win32Window>> create(const WindowSpec& spec, Events events = {});
  ~Win32Window() override;
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  HWND hwnd() const { return hwnd_; }
  const WindowSpec& spec() const { return spec_; }

  const std::string& label() const override { return spec_.label; }
  void show() override;
  void hide() override;
  void focus() override;
  void maximize() override;
  void unmaximize() override;
  void minimize() override;
  void center() override;
  void request_close() override;
  void start_dragging() override;
  bool maximized() const override;
  bool minimized() const override;
  bool visible() const override;
  bool focused() const override;
  bool decorated() const override { return spec_.decorations; }
  bool resizable() const override { return spec_.resizable; }
  std::string title() const override;
  double scale_factor() const override;
  WindowSize inner_size() const override;
  WindowSize outer_size() const override;

 private:
  Win32Window(const WindowSpec& spec, Events events) : spec_(spec), events_(std::move(events)) {}
  static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  int scaled(int value) const;

  WindowSpec spec_;
  Events events_;
  HWND hwnd_ = nullptr;
};

}  // namespace pelmora::shell
