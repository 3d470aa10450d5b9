#pragma once

/// Keeps Qt's own messages off standard error, which carries only this program's "kivobar:" lines: scripts
/// and launchers read it. Call before the application object is made, which may already speak: Qt 6.8 notes
/// there, in four lines, that it switched a locale that is not UTF-8 to one that is.
void keepQtOffStandardError();
