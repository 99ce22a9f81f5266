#pragma once

// "error_code" values of the service's replies; 0 = accepted.
enum SERVICE_ERROR
{
    ERR_NONE = 0,
    ERR_BAD_JSON = 1,   // the body is not a JSON object
    ERR_BAD_FIELD = 2,  // a key is missing or has the wrong type
    ERR_LOGIN = 3,      // unknown user or wrong password
    ERR_TOKEN = 4,      // no valid login token
    ERR_PERMISSION = 5, // the user may not do this
    ERR_NOT_FOUND = 6,  // unknown group, operation, user, connection
    ERR_CONFLICT = 7,   // already exists, busy or already ended
    ERR_NO_SLOT = 8,    // not enough free slots
    ERR_DATABASE = 9,   // the database refused a change; nothing was written
    ERR_TOO_LARGE = 10, // the body exceeds the size limit
    ERR_BAD_VALUE = 11, // a value is out of its range
    ERR_OFFLINE = 12    // the cabinet is not connected
};

// Event IDs of sys_log.type.
enum SYS_LOG_TYPE
{
    LOG_SYSTEM = 0,
    LOG_PUT_IN = 1,
    LOG_TAKE_OUT = 2,
    LOG_RETURN = 3,
    LOG_LOGIN = 10,
    LOG_USER_ADD = 20,
    LOG_USER_MODIFY = 21,
    LOG_USER_DELETE = 22,
    LOG_CONNECT = 30,
    LOG_CONNECT_MODIFY = 31,
    LOG_CONNECT_DELETE = 32,
    LOG_DISCONNECT = 33,
    LOG_SETTINGS = 40,
    LOG_CASCADE_ADD = 41
};

// sys_log.level
enum SYS_LOG_LEVEL
{
    LEVEL_INFO = 0,
    LEVEL_WARNING = 1,
    LEVEL_ERROR = 2
};
