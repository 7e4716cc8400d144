-- name: begin_immediate
BEGIN IMMEDIATE;

-- name: commit
COMMIT;

-- name: rollback
ROLLBACK;

-- name: load_anchor
SELECT cmd_hash
FROM anchor
WHERE source = ?1
ORDER BY pos ASC;

-- name: insert_history
INSERT OR IGNORE INTO history (source, ts, cmd, cmd_hash)
VALUES (?1, ?2, ?3, ?4);

-- name: insert_token
INSERT OR IGNORE INTO cmd_tokens (token, history_id, pos)
VALUES (?1, ?2, ?3);

-- name: delete_anchor
DELETE FROM anchor
WHERE source = ?1;

-- name: insert_anchor
INSERT INTO anchor (source, pos, cmd_hash)
VALUES (?1, ?2, ?3);

-- name: has_tokens
SELECT 1
FROM cmd_tokens
LIMIT 1;

-- name: select_all_history
SELECT id, cmd
FROM history;

-- name: search_recent
SELECT MAX(id) AS id, MAX(ts) AS ts, source, cmd
FROM history
GROUP BY cmd
ORDER BY id DESC
LIMIT ?1;

-- name: search_like
SELECT MAX(id) AS id, MAX(ts) AS ts, source, cmd
FROM history
WHERE cmd LIKE ?1 ESCAPE '\'
GROUP BY cmd
ORDER BY id DESC
LIMIT ?2;

-- name: search_token_prefix
SELECT DISTINCT history_id
FROM cmd_tokens
WHERE token >= ?1 AND token < ?2;

-- name: fetch_history_by_id
SELECT id, ts, source, cmd
FROM history
WHERE id = ?1;

-- name: begin_read
BEGIN;

-- name: create_cmd_index
CREATE INDEX IF NOT EXISTS history_cmd_ts
ON history (cmd, ts);

-- name: has_cmd_index
SELECT 1
FROM sqlite_master
WHERE type = 'index' AND name = 'history_cmd_ts';

-- name: max_ts_for_cmd
SELECT ts
FROM history
WHERE cmd = ?1
ORDER BY ts DESC
LIMIT 1;

-- name: recent_rows
SELECT id, source, cmd
FROM history
ORDER BY id DESC;

-- name: history_after
SELECT id, ts, cmd
FROM history
WHERE id > ?1
ORDER BY id ASC;

-- name: ingest_cache_size
PRAGMA cache_size = -65536;

-- name: ingest_cache_reset
PRAGMA cache_size = -2000;
