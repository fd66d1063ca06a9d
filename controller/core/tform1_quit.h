#pragma once
// A desktop session ends programs with SIGTERM, SIGHUP or SIGINT: close the main window
// then, through its normal close path, so that nothing it writes at the end is lost.

class QWidget;

// Set on the main window when a signal closes it; errors then go to standard error instead of a box.
inline constexpr char kUnattendedCloseProperty[] = "unattendedClose";

void CloseOnQuitSignals(QWidget* mainWindow);
