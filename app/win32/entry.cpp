// The Windows entry, in the windowed subsystem: no console and no window.
// What start-up hands over goes unread; the platform takes the full command
// line afresh in its 16-bit form.
#include <windows.h>

#include "app/fill_template_file.h"
#include "platform/system_platform.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  return static_cast<int>(FillTemplateFile(SystemPlatform()));
}
