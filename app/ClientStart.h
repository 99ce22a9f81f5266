#pragma once

#include <functional>

class QtSingleApplication;

// The client's start after its first log record: single-instance guard,
// look, then the login sequence. Returns the exit code. beforeLogin, when
// given, runs once the look is applied, just before the login sequence.
int StartClient(int& argc, char** argv,
                const std::function<void(QtSingleApplication&)>& beforeLogin =
                    std::function<void(QtSingleApplication&)>());
