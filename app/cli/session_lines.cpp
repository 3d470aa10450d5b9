/*
 * Builds the lines shell completions read from the waiting sessions, pairing each entry with the
 * id sessionIds gives at the same index and passing its texts through printable.
 */
#include "cli/session_lines.h"

#include "cli/status_dump.h"
#include "view/session_id.h"

using namespace Qt::StringLiterals;

QByteArray sessionLines(const TrayState& tray)
{
    const std::vector<QString> ids = sessionIds(tray.needsYou);
    QString out;
    for (size_t i = 0; i < ids.size(); ++i) {
        const NeedsYou& entry = tray.needsYou[i];
        out += ids[i] + u'\t' + printable(entry.agent) + u" \u00b7 "_s + printable(entry.where);
        if (entry.detail && !entry.detail->isEmpty())
            out += u' ' + printable(*entry.detail);
        out += u'\n';
    }
    return out.toUtf8();
}
