-- Cabinet database "OrvoCabinet.db": every table, key and index.
-- Shared by the cabinet service (which creates the file from this text) and
-- by test fixtures. Statements are separated by ";" at the end of a line;
-- no statement contains a ";" of its own. Re-running the file is harmless.
--
-- Conventions: times are text "yyyy-MM-dd hh:mm:ss" (they sort as text);
-- identifiers are GUID-like texts; rows with is_del = 1 are soft-deleted.
-- Keys and numbers are NOT NULL; other texts default to '' but accept NULL,
-- which readers see as an empty text.

PRAGMA user_version = 1;

-- One archived set of discs: the unit that is put in, lent and returned.
CREATE TABLE IF NOT EXISTS disc_group (
    group_id    TEXT    NOT NULL PRIMARY KEY,
    sn          TEXT    DEFAULT '',
    name        TEXT    DEFAULT '',
    user        TEXT    DEFAULT '',
    time        TEXT    DEFAULT '',
    packet_type TEXT    DEFAULT 'disc_box_1',
    disc_count  INTEGER NOT NULL DEFAULT 0,
    slot_count  INTEGER NOT NULL DEFAULT 0,
    lend_status INTEGER NOT NULL DEFAULT 0,
    lend_user   TEXT    DEFAULT '',
    lend_time   TEXT    DEFAULT '',
    lend_days   INTEGER NOT NULL DEFAULT 30,
    is_del      INTEGER NOT NULL DEFAULT 0
);
-- Newest first, all groups or the lent ones (home page, library).
CREATE INDEX IF NOT EXISTS disc_group_del_time ON disc_group (is_del, time);
CREATE INDEX IF NOT EXISTS disc_group_lend_del_time ON disc_group (lend_status, is_del, time);

-- One disc of a group.
CREATE TABLE IF NOT EXISTS disc (
    disc_id    TEXT    NOT NULL PRIMARY KEY,
    group_id   TEXT    NOT NULL,
    disc_count INTEGER NOT NULL DEFAULT 1,
    is_del     INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS disc_group_id ON disc (group_id);

-- One keyword value of one disc; at most one value per template and disc.
CREATE TABLE IF NOT EXISTS keyword (
    disc_id    TEXT    NOT NULL,
    identifier TEXT    NOT NULL,
    text       TEXT    DEFAULT '',
    is_del     INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX IF NOT EXISTS keyword_disc_id ON keyword (disc_id, identifier);

-- Keyword fields offered when discs are put in (written by the client with REPLACE).
CREATE TABLE IF NOT EXISTS keyword_template (
    identifier      TEXT    NOT NULL PRIMARY KEY,
    name            TEXT    DEFAULT '',
    type            INTEGER NOT NULL DEFAULT 0,
    child_key       TEXT    DEFAULT '',
    disc_group_name INTEGER NOT NULL DEFAULT 0
);

-- User accounts; password holds the Base64 of the password's UTF-8 bytes.
CREATE TABLE IF NOT EXISTS user (
    name     TEXT    NOT NULL PRIMARY KEY,
    password TEXT    DEFAULT '',
    type     INTEGER NOT NULL DEFAULT 0
);

-- Operation log, newest first by time then id.
CREATE TABLE IF NOT EXISTS sys_log (
    id         INTEGER PRIMARY KEY,
    type       INTEGER NOT NULL DEFAULT 0,
    level      INTEGER NOT NULL DEFAULT 0,
    time       TEXT    DEFAULT '',
    user_name  TEXT    DEFAULT '',
    group_id   TEXT    DEFAULT '',
    group_name TEXT    DEFAULT '',
    des_txt    TEXT    DEFAULT ''
);
CREATE INDEX IF NOT EXISTS sys_log_time_id ON sys_log (time, id);
CREATE INDEX IF NOT EXISTS sys_log_level_time_id ON sys_log (level, time, id);

-- One slot of a cabinet. is_full: 0 empty, 1 partly filled, 2 full.
CREATE TABLE IF NOT EXISTS cabinet (
    slot_guid    TEXT    NOT NULL PRIMARY KEY,
    cabinet_guid TEXT    NOT NULL,
    cabinet_id   INTEGER NOT NULL DEFAULT 0,
    row          INTEGER NOT NULL DEFAULT 0,
    col          INTEGER NOT NULL DEFAULT 0,
    packet_type  TEXT    DEFAULT '',
    putin_disc   INTEGER NOT NULL DEFAULT 0,
    is_full      INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX IF NOT EXISTS cabinet_guid_row_col ON cabinet (cabinet_guid, row, col);

-- Which group lies in which slot.
CREATE TABLE IF NOT EXISTS cabinet_position (
    id            INTEGER PRIMARY KEY,
    disc_group_id TEXT    NOT NULL,
    slot_guid     TEXT    NOT NULL,
    disc_total    INTEGER NOT NULL DEFAULT 0,
    is_del        INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS cabinet_position_group ON cabinet_position (disc_group_id);
CREATE INDEX IF NOT EXISTS cabinet_position_slot ON cabinet_position (slot_guid);

-- One connected cabinet. connect_type: 1 network, 2 serial port.
CREATE TABLE IF NOT EXISTS cabinet_connect (
    connect_guid TEXT    NOT NULL PRIMARY KEY,
    connect_name TEXT    DEFAULT '',
    cabinet_id   INTEGER NOT NULL DEFAULT 0,
    connect_type INTEGER NOT NULL DEFAULT 1,
    create_time  TEXT    DEFAULT '',
    is_del       INTEGER NOT NULL DEFAULT 0
);
-- A cabinet number and a connection name are each used by one live connection only.
CREATE UNIQUE INDEX IF NOT EXISTS cabinet_connect_live_id ON cabinet_connect (cabinet_id) WHERE is_del = 0;
CREATE UNIQUE INDEX IF NOT EXISTS cabinet_connect_live_name ON cabinet_connect (connect_name) WHERE is_del = 0;

-- Name/value settings: "sys_config", "dst_config", "dc_config".
CREATE TABLE IF NOT EXISTS sys_config (
    name  TEXT NOT NULL PRIMARY KEY,
    value TEXT DEFAULT ''
);
