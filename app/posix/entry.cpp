// The POSIX entry: the path as the bytes given, the value decoded from UTF-8.
#include "app/fill_template_file.h"
#include "platform/posix/posix_platform.h"
#include "stream/line_ends/forms.h"

int main(int argc, char** argv) {
  ForceLineEndFormFromEnvironment();
  PosixPlatform os(argc, argv);
  return static_cast<int>(FillAndReport(os));
}
