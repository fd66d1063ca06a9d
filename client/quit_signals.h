#pragma once
// A desktop session or a service manager ends programs with SIGTERM, SIGHUP or SIGINT: the
// main window then closes through its normal close path, so the connection is released and
// the address list is written.

class QWidget;

// First thing in main: from here on a quit signal is only noted, never the end of the program
// by the default action. The signals are also unblocked, as a parent may have blocked them.
void TakeQuitSignals();

// Once the main window exists: a quit signal noted since TakeQuitSignals, or any later one,
// closes it as soon as the message loop runs.
void CloseOnQuitSignals(QWidget* mainWindow);
