#pragma once

#include <QtGlobal>

/// Whether the process `pid` exists now, as kill(pid, 0) tells; false for any id no single process can have.
bool isAlive(qint64 pid);
