#pragma once

#include <QByteArrayView>

/// Writes all of `bytes` to the descriptor `fd`, however many writes that takes, retrying those a signal
/// interrupted. False as soon as a write fails or writes nothing, with errno as that write left it; a
/// non-blocking descriptor that is full fails too.
bool writeAll(int fd, QByteArrayView bytes);
