#pragma once

// Text of cabinet-service/schema.sql: every table, key and index of the
// cabinet database. Statements end with ";" at the end of a line.
extern const char g_szCabinetSchemaSql[];
// Text of cabinet-service/seed.sql: the rows of a fresh installation.
extern const char g_szCabinetSeedSql[];
