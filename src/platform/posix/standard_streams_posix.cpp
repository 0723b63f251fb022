#include <fcntl.h>
#include <signal.h>

#include <cerrno>

#include "platform/standard_streams.h"

namespace platform {

void PrepareStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is `fd`, since those below it are open.
    (void)::open("/dev/null", O_RDWR);
  }
  ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace platform
