// The POSIX entry: the path as the bytes given, the value decoded from UTF-8.
#include "app/report.h"
#include "platform/posix/posix_platform.h"

int main(int argc, char** argv) {
  PosixPlatform os(argc, argv);
  return static_cast<int>(FillAndReport(os));
}
