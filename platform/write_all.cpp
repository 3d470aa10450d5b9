#include "platform/write_all.h"

#include <cerrno>
#include <unistd.h>

bool writeAll(int fd, QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        const ssize_t written = ::write(fd, bytes.data(), size_t(bytes.size()));
        if (written < 0 && errno == EINTR)
            continue;
        // Nothing written is no progress, and trying again would only spin.
        if (written <= 0)
            return false;
        bytes = bytes.sliced(written);
    }
    return true;
}
