#pragma once

class QtSingleApplication;

// Service client, login dialog, start-up loading, then the main window with
// the application event loop. Returns the exit code: 0 when the sequence
// ends before the main window, else the result of the event loop.
int RunLoginSequence(QtSingleApplication& app);
