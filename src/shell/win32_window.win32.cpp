/*
 * Creates and drives top-level Win32 windows for the shell. create registers one window class,
 * builds the window with the spec's styles, then subclasses it so that handle sees the messages
 * for a frameless frame, minimum size, scale changes, closing and destruction. Spec sizes are page
 * pixels multiplied by the window's DPI over the default DPI. The object is found from the HWND
 * through its user data, which the destructor clears before destroying the window so later
 * messages reach only DefWindowProcW.
 */
#include "shell/win32_window.hpp"

#include <windowsx.h>

#include <cmath>

#include "core/wide_text.hpp"
#include "platform/win32_text.hpp"
#include "shell/logic/window_frame.hpp"

namespace pelmora::shell {
namespace {

constexpr wchar_t kWindowClass[] = L"PelmoraWindow";

// The per-monitor functions came with Windows 10 (1607 and 1703): looked up,
// so that an older system keeps the process-wide setting.
template <typename Function>
Function user32_function(const char* name) {
  // A function-local static per instantiation, so the module handle is looked up once per function
  // type; GetModuleHandleW takes no reference.
  static HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
  return user32 != nullptr ? reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(user32, name)))
                           : nullptr;
}

UINT window_dpi(HWND hwnd) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static auto get_dpi = user32_function<GetDpiForWindowFn>("GetDpiForWindow");
  if (get_dpi != nullptr && hwnd != nullptr) {
    // GetDpiForWindow answers zero for an invalid window, which falls through to the screen's DPI,
    // as does a system without the function.
    if (UINT dpi = get_dpi(hwnd); dpi != 0) return dpi;
  }
  HDC screen = ::GetDC(nullptr);
  const int dpi = screen != nullptr ? ::GetDeviceCaps(screen, LOGPIXELSX) : USER_DEFAULT_SCREEN_DPI;
  if (screen != nullptr) ::ReleaseDC(nullptr, screen);
  // A failed device context or a nonpositive reading gives the default DPI, so scale_factor stays
  // positive.
  return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

LRESULT hit_code(FrameHit hit) {
  switch (hit) {
    case FrameHit::Caption: return HTCAPTION;
    case FrameHit::Left: return HTLEFT;
    case FrameHit::Right: return HTRIGHT;
    case FrameHit::Top: return HTTOP;
    case FrameHit::Bottom: return HTBOTTOM;
    case FrameHit::TopLeft: return HTTOPLEFT;
    case FrameHit::TopRight: return HTTOPRIGHT;
    case FrameHit::BottomLeft: return HTBOTTOMLEFT;
    case FrameHit::BottomRight: return HTBOTTOMRIGHT;
    case FrameHit::Client: break;
  }
  return HTCLIENT;
}

Status register_window_class() {
  // Registered once per process, and a class left by an earlier registration counts as success.
  // The static also keeps a failure, so every later create fails the same way.
  static const bool registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    // The class starts on DefWindowProcW; create switches each window to procedure after
    // CreateWindowExW, so the messages sent during creation get default handling.
    window_class.lpfnWndProc = ::DefWindowProcW;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.hIcon = ::LoadIconW(window_class.hInstance, MAKEINTRESOURCEW(32512));
    window_class.lpszClassName = kWindowClass;
    return ::RegisterClassExW(&window_class) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  if (!registered) return fail("cannot register the window class");
  return {};
}

}  // namespace

void enable_per_monitor_dpi() {
  using SetContextFn = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
  static auto set_context = user32_function<SetContextFn>("SetProcessDpiAwarenessContext");
  if (set_context != nullptr && set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) return;
  // Already set by the manifest (access denied), or a system before 1703.
  if (set_context == nullptr) ::SetProcessDPIAware();
}

Result<std::unique_ptr<Win32Window>> Win32Window::create(const WindowSpec& spec, Events events) {
  if (auto status = register_window_class(); !status) return std::move(status).take_error();
  std::unique_ptr<Win32Window> window(new Win32Window(spec, std::move(events)));
  DWORD style = WS_CLIPCHILDREN;
  if (spec.decorations) {
    style |= WS_OVERLAPPEDWINDOW;
    if (!spec.resizable) style &= ~(WS_THICKFRAME | WS_MAXIMIZEBOX);
  } else {
    // No caption and no border: the client area is the whole window (see
    // WM_NCCALCSIZE); the thick frame stays for the system's snapping and
    // the minimise and maximise animations.
    style |= WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | (spec.resizable ? WS_THICKFRAME | WS_MAXIMIZEBOX : 0);
  }
  DWORD ex_style = spec.always_on_top ? WS_EX_TOPMOST : 0;
  if (spec.skip_taskbar) ex_style |= WS_EX_TOOLWINDOW;
  const std::wstring title = wide::widen(spec.title);
  // The window is first made at the spec's unscaled size; the size is set again below once the
  // scale of its monitor is known.
  HWND hwnd = ::CreateWindowExW(ex_style, kWindowClass, title.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT, spec.width,
                                spec.height, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  if (hwnd == nullptr) return fail("cannot create window " + spec.label + ": " + platform::win32::last_error_text());
  window->hwnd_ = hwnd;
  ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window.get()));
  ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Win32Window::procedure));
  // The frame is computed again now that the window procedure is ours.
  RECT frame{0, 0, window->scaled(spec.width), window->scaled(spec.height)};
  if (spec.decorations) ::AdjustWindowRectEx(&frame, style, FALSE, ex_style);
  ::SetWindowPos(hwnd, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  if (spec.center) window->center();
  if (spec.visible) {
    ::ShowWindow(hwnd, spec.maximized ? SW_SHOWMAXIMIZED : (spec.focus ? SW_SHOW : SW_SHOWNOACTIVATE));
    if (spec.focus) ::SetForegroundWindow(hwnd);
  } else if (spec.maximized) {
    ::ShowWindow(hwnd, SW_MAXIMIZE);
    ::ShowWindow(hwnd, SW_HIDE);
  }
  return window;
}

Win32Window::~Win32Window() {
  // A window the system already destroyed had hwnd_ cleared in WM_NCDESTROY, so it is not
  // destroyed twice.
  if (hwnd_ == nullptr) return;
  ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
  ::DestroyWindow(hwnd_);
}

int Win32Window::scaled(int value) const { return static_cast<int>(std::lround(value * scale_factor())); }

LRESULT CALLBACK Win32Window::procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* window = reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (window == nullptr) return ::DefWindowProcW(hwnd, message, wparam, lparam);
  return window->handle(message, wparam, lparam);
}

LRESULT Win32Window::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_NCCALCSIZE:
      // With wparam TRUE, answering 0 without changing the proposed rectangle makes the client
      // area the whole window.
      if (!spec_.decorations && wparam == TRUE) {
        // A maximised window without a frame would reach past the monitor
        // by the frame's width: it is kept to the work area.
        if (maximized()) {
          auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam);
          MONITORINFO monitor{};
          monitor.cbSize = sizeof monitor;
          if (::GetMonitorInfoW(::MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor))
            params->rgrc[0] = monitor.rcWork;
        }
        return 0;
      }
      break;
    case WM_NCHITTEST: {
      if (spec_.decorations) break;
      POINT point{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      ::ScreenToClient(hwnd_, &point);
      RECT client{};
      ::GetClientRect(hwnd_, &client);
      // The point is now in client coordinates; the frame thickness is scaled to the window's DPI,
      // and the resizable and maximised states go to frame_hit too.
      return hit_code(frame_hit(point.x, point.y, client.right, client.bottom, scaled_frame(scale_factor()),
                                spec_.resizable, maximized()));
    }
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      // The minimum in page pixels is scaled, so minWidth 400 at scale 1.25 is 500 pixels of
      // client, plus the frame from the current styles for a decorated window. Without a minimum,
      // the system's values stay.
      if (spec_.min_width > 0 || spec_.min_height > 0) {
        RECT frame{0, 0, scaled(spec_.min_width), scaled(spec_.min_height)};
        if (spec_.decorations)
          ::AdjustWindowRectEx(&frame, static_cast<DWORD>(::GetWindowLongPtrW(hwnd_, GWL_STYLE)), FALSE,
                               static_cast<DWORD>(::GetWindowLongPtrW(hwnd_, GWL_EXSTYLE)));
        info->ptMinTrackSize.x = frame.right - frame.left;
        info->ptMinTrackSize.y = frame.bottom - frame.top;
      }
      return 0;
    }
    case WM_DPICHANGED: {
      // The system suggests the size at the new monitor's scale.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      ::SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_CLOSE:
      if (spec_.page_handles_close) {
        if (events_.close_requested) events_.close_requested();
        // Returning 0 without DefWindowProcW keeps the window open; otherwise DefWindowProcW
        // destroys it.
        return 0;
      }
      break;
    case WM_NCDESTROY: {
      LRESULT result = ::DefWindowProcW(hwnd_, message, wparam, lparam);
      // Cleared before the callback, so the destructor skips DestroyWindow if it runs there.
      // Nothing after the callback touches members, as the callback may delete this.
      hwnd_ = nullptr;
      if (events_.destroyed) events_.destroyed();  // may delete this
      return result;
    }
    default: break;
  }
  return ::DefWindowProcW(hwnd_, message, wparam, lparam);
}

void Win32Window::show() { ::ShowWindow(hwnd_, ::IsIconic(hwnd_) ? SW_RESTORE : SW_SHOW); }
void Win32Window::hide() { ::ShowWindow(hwnd_, SW_HIDE); }
void Win32Window::focus() {
  show();
  ::SetForegroundWindow(hwnd_);
}
void Win32Window::maximize() { ::ShowWindow(hwnd_, SW_MAXIMIZE); }
void Win32Window::unmaximize() {
  // Only a maximised window is restored, so a minimised or normal one is left as it is.
  if (maximized()) ::ShowWindow(hwnd_, SW_RESTORE);
}
void Win32Window::minimize() { ::ShowWindow(hwnd_, SW_MINIMIZE); }

void Win32Window::center() {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!::GetMonitorInfoW(::MonitorFromWindow(hwnd_, MONITOR_DEFAULTTOPRIMARY), &monitor)) return;
  RECT frame{};
  ::GetWindowRect(hwnd_, &frame);
  const RECT& area = monitor.rcWork;
  // A work area from 0 to 1920 and a 1200-wide window give left 360. A window wider than the area
  // gets a negative offset and overhangs both sides equally.
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  ::SetWindowPos(hwnd_, nullptr, area.left + (area.right - area.left - width) / 2,
                 area.top + (area.bottom - area.top - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Window::request_close() { ::PostMessageW(hwnd_, WM_CLOSE, 0, 0); }

// The page saw the press on its title bar: the system moves the window from
// there as from a caption.
void Win32Window::start_dragging() {
  ::ReleaseCapture();
  ::SendMessageW(hwnd_, WM_NCLBUTTONDOWN, HTCAPTION, 0);
}

bool Win32Window::maximized() const { return ::IsZoomed(hwnd_) != FALSE; }
bool Win32Window::minimized() const { return ::IsIconic(hwnd_) != FALSE; }
bool Win32Window::visible() const { return ::IsWindowVisible(hwnd_) != FALSE; }
bool Win32Window::focused() const { return ::GetForegroundWindow() == hwnd_; }

std::string Win32Window::title() const {
  // One more character for the terminating zero; the string is then cut to the count
  // GetWindowTextW copied.
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(hwnd_)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(::GetWindowTextW(hwnd_, text.data(), static_cast<int>(text.size()))));
  return wide::narrow(text);
}

// 144 DPI over the default 96 gives 1.5.
double Win32Window::scale_factor() const { return window_dpi(hwnd_) / static_cast<double>(USER_DEFAULT_SCREEN_DPI); }

WindowSize Win32Window::inner_size() const {
  RECT client{};
  ::GetClientRect(hwnd_, &client);
  return {client.right - client.left, client.bottom - client.top};
}

WindowSize Win32Window::outer_size() const {
  RECT frame{};
  ::GetWindowRect(hwnd_, &frame);
  return {frame.right - frame.left, frame.bottom - frame.top};
}

}  // namespace pelmora::shell
