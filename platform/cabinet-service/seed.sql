-- Seed of a fresh cabinet database: a usable installation with two users,
-- the package types, the system settings, one cascaded cabinet with its live
-- connection and slots, and two keyword templates. Applied after schema.sql
-- on a new file; INSERT OR IGNORE keeps a second run harmless.
--
-- Accounts: "admin" / "admin" (administrator), "operator" / "123456".

INSERT OR IGNORE INTO user (name, password, type) VALUES ('admin', 'YWRtaW4=', 1);
INSERT OR IGNORE INTO user (name, password, type) VALUES ('operator', 'MTIzNDU2', 0);

-- Package types: discs per package and packages per slot (a slot holds at most 7 discs).
INSERT OR IGNORE INTO sys_config (name, value) VALUES ('dst_config',
'{"disc_box_1":{"disc_count":1,"per_slot_count":5},"disc_box_2":{"disc_count":2,"per_slot_count":3},"disc_box_thin":{"disc_count":1,"per_slot_count":7},"kraft_paper_bag":{"disc_count":7,"per_slot_count":1},"portfolio_bag":{"disc_count":7,"per_slot_count":1}}');

INSERT OR IGNORE INTO sys_config (name, value) VALUES ('sys_config',
'{"port":80,"backup_dir":"","backup_time":"00:30","backup_max_day":15,"merge_position":0,"first_merge_disc":1,"package_type":"disc_box_1"}');

-- The cascade: cabinet number 1 is cascade index 0.
INSERT OR IGNORE INTO sys_config (name, value) VALUES ('dc_config',
'{"disccabinet":[{"index":0,"type":1,"layers":6,"columns":10,"sub_columns":2}]}');

INSERT OR IGNORE INTO cabinet_connect (connect_guid, connect_name, cabinet_id, connect_type, create_time, is_del)
VALUES ('7c2f4e10-0d1a-4b6e-9c3a-5e8f1a2b3c01', '192.168.1.100', 1, 1, strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime'), 0);

-- Slots of cabinet 1: layers x (columns x sub_columns) of its cascade entry,
-- rows and columns counted from 1.
INSERT OR IGNORE INTO cabinet (slot_guid, cabinet_guid, cabinet_id, row, col, packet_type, putin_disc, is_full)
WITH RECURSIVE
    geo(layers, cols) AS (
        SELECT json_extract(value, '$.disccabinet[0].layers'),
               json_extract(value, '$.disccabinet[0].columns') * max(1, json_extract(value, '$.disccabinet[0].sub_columns'))
        FROM sys_config WHERE name = 'dc_config'),
    r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r, geo WHERE n < geo.layers),
    c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c, geo WHERE n < geo.cols)
SELECT printf('5107a000-0000-4000-8000-%04d%04d%04d', 1, r.n, c.n),
       '7c2f4e10-0d1a-4b6e-9c3a-5e8f1a2b3c01', 1, r.n, c.n, '', 0, 0
FROM r, c ORDER BY r.n, c.n;

-- Keyword templates: type 2 is a QR code field; task_name also names the group.
INSERT OR IGNORE INTO keyword_template (identifier, name, type, child_key, disc_group_name)
VALUES ('task_name', '任务名称', 2, 'task_name', 1);
INSERT OR IGNORE INTO keyword_template (identifier, name, type, child_key, disc_group_name)
VALUES ('archive_no', '档案编号', 2, 'archive_no', 0);

INSERT INTO sys_log (type, level, time, user_name, group_id, group_name, des_txt)
SELECT 0, 0, strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime'), 'system', '', '', '初始化光盘柜数据库'
WHERE NOT EXISTS (SELECT 1 FROM sys_log);
