// The libraries below SDL (ALSA's, Wayland's, Xlib's) print their own
// complaints on standard error while a device or display is looked for; the
// one line this program says instead is enough. While a QuietStderr lives,
// standard error goes to /dev/null.
#pragma once

#include <fcntl.h>
#include <unistd.h>

namespace host {

class QuietStderr {
public:
    QuietStderr() : saved_(dup(STDERR_FILENO)) {
        int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDERR_FILENO);
            ::close(null);
        }
    }
    ~QuietStderr() {
        if (saved_ < 0) return;
        dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_;
};

}  // namespace host
