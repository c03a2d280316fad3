/*
 * Two move-only owners of Windows resources: Handle closes a kernel handle with CloseHandle and
 * RegistryKey closes a registry key with RegCloseKey, each when it is destroyed or given a new
 * value. Copies are deleted, and a move hands the resource over and leaves the source null, so the
 * source no longer closes it.
 */
#pragma once

// An owned Windows handle, closed when it goes. Used by the Windows
// backends only.
#include <windows.h>

#include <utility>

namespace pelmora::platform::win32 {

class Handle {
 public:
  Handle() = default;
  // INVALID_HANDLE_VALUE is stored as null, so operator bool and reset treat both failure values
  // alike.
  explicit Handle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    // The self check keeps a self-move from closing the handle it would then go on holding.
    if (this != &other) reset(std::exchange(other.handle_, nullptr));
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }

  explicit operator bool() const { return handle_ != nullptr; }
  HANDLE get() const { return handle_; }
  HANDLE release() { return std::exchange(handle_, nullptr); }
  void reset(HANDLE handle = nullptr) {
    if (handle_ != nullptr) ::CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = nullptr;
};

// An open registry key, closed when it goes.
class RegistryKey {
 public:
  RegistryKey() = default;
  explicit RegistryKey(HKEY key) : key_(key) {}
  RegistryKey(RegistryKey&& other) noexcept : key_(std::exchange(other.key_, nullptr)) {}
  RegistryKey& operator=(RegistryKey&& other) noexcept {
    if (this != &other) {
      if (key_ != nullptr) ::RegCloseKey(key_);
      key_ = std::exchange(other.key_, nullptr);
    }
    return *this;
  }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  ~RegistryKey() {
    if (key_ != nullptr) ::RegCloseKey(key_);
  }

  HKEY get() const { return key_; }
  // Meant for Win32 calls that fill in a key, and only on an empty object, because a key already
  // held is overwritten without being closed.
  HKEY* out() { return &key_; }

 private:
  HKEY key_ = nullptr;
};

}  // namespace pelmora::platform::win32
