#pragma once
// A desktop session or a service manager ends programs with SIGTERM, SIGHUP or SIGINT: close
// the main window then, through its normal close path, so that nothing it writes at the end
// is lost.

class QWidget;

// Set on the main window when a signal closes it; errors then go to standard error instead of a box.
inline constexpr char kUnattendedCloseProperty[] = "unattendedClose";

// Call first thing in main: from here on a quit signal is only noted, never the end of the
// program by the default action. The signals are also unblocked, as a parent may have
// blocked them.
void TakeQuitSignals();

// Once the main window exists: a quit signal noted since TakeQuitSignals, or any later one,
// closes it as soon as the message loop runs.
void CloseOnQuitSignals(QWidget* mainWindow);
