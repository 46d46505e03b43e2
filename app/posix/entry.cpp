// The POSIX entry: the path as the bytes given, the value decoded from UTF-8.
#include "app/fill_template_file.h"
#include "platform/posix/posix_platform.h"

int main(int argc, char** argv) {
  PosixPlatform os(argc, argv);  // first: it opens any closed standard descriptor
  return static_cast<int>(FillAndReport(os));
}
