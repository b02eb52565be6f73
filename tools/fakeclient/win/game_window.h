// The Windows client's visible, unowned top-level window titled "Varnok". Messages are pumped by
// pump(); while nobody pumps, Wine stops answering the window manager's pings for it.
#pragma once

#include <windows.h>

namespace fakeclient::win {

class GameWindow {
 public:
  GameWindow() = default;
  ~GameWindow();
  GameWindow(const GameWindow&) = delete;
  GameWindow& operator=(const GameWindow&) = delete;

  // Creates and shows the window; false when it cannot be made.
  bool open();
  // Waits up to `timeoutMs` (negative = without end) for a message, then handles every queued
  // one. True once the window has been asked to close (WM_CLOSE).
  bool pump(long long timeoutMs);
  void close();

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HWND window_ = nullptr;
  bool closeRequested_ = false;
};

}  // namespace fakeclient::win
