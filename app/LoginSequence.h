#pragma once

class QtSingleApplication;

// The part of the start after the look is applied; returns the exit code.
// Until the login dialog, the start-up loading and the main window are
// built, it runs a stand-in main window with the application event loop.
int RunLoginSequence(QtSingleApplication& app);
