/*
 * Writes all the bytes to standard output through writeAll, returning its success.
 */
#include "cli/standard_output.h"

#include "platform/write_all.h"

#include <unistd.h>

bool writeToStandardOutput(QByteArrayView bytes)
{
    return writeAll(STDOUT_FILENO, bytes);
}
