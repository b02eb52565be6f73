/*
 * Shows a plain Win32 window and turns a request to close it into a flag. open() hands `this` to
 * CreateWindowExW, and procedure() stores it in the window so that later messages find their
 * object. pump() dispatches what is queued and returns the flag, which stays set once raised.
 * Windows ties a window to the thread that made it, so open(), pump() and close() belong on one
 * thread.
 */
#include "game_window.h"

namespace fakeclient::win {
namespace {

constexpr wchar_t kClassName[] = L"Varnok";
constexpr wchar_t kTitle[] = L"Varnok";
constexpr wchar_t kCaption[] = L"Varnok stand-in client";
constexpr int kWidth = 800;
constexpr int kHeight = 600;

void paint(HWND window) {
  // BeginPaint also marks the area as painted; without it WM_PAINT would keep coming.
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  RECT area;
  GetClientRect(window, &area);
  FillRect(dc, &area, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  SetTextColor(dc, RGB(255, 255, 255));
  SetBkMode(dc, TRANSPARENT);
  TextOutW(dc, 24, 24, kCaption, static_cast<int>(wcslen(kCaption)));
  EndPaint(window, &ps);
}

}  // namespace

GameWindow::~GameWindow() { close(); }

bool GameWindow::open() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  windowClass.lpszClassName = kClassName;
  if (!RegisterClassExW(&windowClass)) return false;
  window_ = CreateWindowExW(0, kClassName, kTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, kWidth, kHeight,
                            nullptr, nullptr, instance, this);
  if (!window_) return false;
  ShowWindow(window_, SW_SHOWNORMAL);
  UpdateWindow(window_);
  return true;
}

bool GameWindow::pump(long long timeoutMs) {
  DWORD wait = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs < 60000 ? timeoutMs : 60000);
  // With no handles given, only messages or the timeout end the wait, so without a window this
  // serves as a timed sleep.
  MsgWaitForMultipleObjects(0, nullptr, FALSE, wait, QS_ALLINPUT);
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return closeRequested_;
}

void GameWindow::close() {
  if (window_) DestroyWindow(window_);
  window_ = nullptr;
}

LRESULT CALLBACK GameWindow::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<GameWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  // Still null for messages that arrive before WM_NCCREATE, such as WM_GETMINMAXINFO.
  auto* self = reinterpret_cast<GameWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_CLOSE:
      // The client decides when it ends: it tidies up first, then the window goes.
      if (self) self->closeRequested_ = true;
      // Passing WM_CLOSE on to DefWindowProcW would destroy the window at once.
      return 0;
    case WM_PAINT:
      paint(window);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace fakeclient::win
