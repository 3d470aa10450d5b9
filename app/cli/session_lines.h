#pragma once

#include "view/tray_state.h"

#include <QByteArray>

/// The waiting sessions of `tray`, a line each, as UTF-8: the id that open-session takes, a tab, and who waits
/// where for what as the text dump says it ("coder · repo-a approve?"). No line holds another tab or a character
/// that would act on a terminal, so that a shell's completion can take the id and its description from the one
/// line. Nothing when no session waits. Pure.
QByteArray sessionLines(const TrayState& tray);
