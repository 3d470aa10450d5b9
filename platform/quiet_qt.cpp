/*
 * Installs a Qt message handler that discards every message.
 */
#include "platform/quiet_qt.h"

#include <QtGlobal>

void keepQtOffStandardError()
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}
