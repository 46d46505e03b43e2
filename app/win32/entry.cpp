// The Windows entry, in the windowed subsystem: no console and no window.
// What start-up hands over goes unread; the platform takes the full command
// line afresh in its 16-bit form.
#include <windows.h>

#include "app/fill_template_file.h"
#include "platform/win32/win32_platform.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  Win32Platform os;
  return static_cast<int>(FillAndReport(os));
}
