#pragma once
// A desktop session ends programs with SIGTERM, SIGHUP or SIGINT: close the main window
// then, through its normal close path, so that nothing it writes at the end is lost.

class QWidget;

void CloseOnQuitSignals(QWidget* mainWindow);
