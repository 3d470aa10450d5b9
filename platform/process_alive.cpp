#include "platform/process_alive.h"

#include <limits>
#include <signal.h>
#include <sys/types.h>

bool isAlive(qint64 pid)
{
    // kill() with 0 or a negative id probes whole process groups, and a truncated id probes some other
    // process, so only ids a single process can have are asked about.
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return false;
    return ::kill(pid_t(pid), 0) == 0;
}
