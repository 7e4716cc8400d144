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

-- name: has_cmd_index
SELECT 1
FROM sqlite_master
WHERE type = 'index' AND name = 'history_cmd_ts';

-- name: recent_rows
SELECT id, ts, source, cmd
FROM history
ORDER BY id DESC;

-- name: history_after
SELECT id, ts, cmd
FROM history
WHERE id > ?1
ORDER BY id ASC;

-- name: history_newest_first
SELECT id, ts, cmd
FROM history
ORDER BY id DESC;

-- name: ingest_cache_size
PRAGMA cache_size = -65536;

-- name: ingest_cache_reset
PRAGMA cache_size = -2000;

-- name: max_history_id
SELECT MAX(id)
FROM history;

-- name: insert_token_feed
INSERT OR IGNORE INTO cmd_tokens (token, history_id, pos)
SELECT token, history_id, pos
FROM quendrel_token_feed;

-- name: insert_history_many
INSERT OR IGNORE INTO history (source, ts, cmd, cmd_hash)
VALUES (?1, ?2, ?3, ?4), (?5, ?6, ?7, ?8), (?9, ?10, ?11, ?12), (?13, ?14, ?15, ?16),
       (?17, ?18, ?19, ?20), (?21, ?22, ?23, ?24), (?25, ?26, ?27, ?28), (?29, ?30, ?31, ?32),
       (?33, ?34, ?35, ?36), (?37, ?38, ?39, ?40), (?41, ?42, ?43, ?44), (?45, ?46, ?47, ?48),
       (?49, ?50, ?51, ?52), (?53, ?54, ?55, ?56), (?57, ?58, ?59, ?60), (?61, ?62, ?63, ?64),
       (?65, ?66, ?67, ?68), (?69, ?70, ?71, ?72), (?73, ?74, ?75, ?76), (?77, ?78, ?79, ?80),
       (?81, ?82, ?83, ?84), (?85, ?86, ?87, ?88), (?89, ?90, ?91, ?92), (?93, ?94, ?95, ?96),
       (?97, ?98, ?99, ?100), (?101, ?102, ?103, ?104), (?105, ?106, ?107, ?108), (?109, ?110, ?111, ?112),
       (?113, ?114, ?115, ?116), (?117, ?118, ?119, ?120), (?121, ?122, ?123, ?124), (?125, ?126, ?127, ?128);

-- name: find_history_id
SELECT id
FROM history
WHERE source = ?1 AND ts = ?2 AND cmd_hash = ?3;

-- name: new_database_page_size
PRAGMA page_size = 16384;

-- name: clear_interrupt
SELECT 1;

-- name: load_secret_filter_hash
SELECT settings_hash
FROM secret_filter
WHERE id = 1;

-- name: save_secret_filter_hash
INSERT OR REPLACE INTO secret_filter (id, settings_hash)
VALUES (1, ?1);

-- name: delete_history_row
DELETE FROM history
WHERE id = ?1;

-- name: delete_token_rows
DELETE FROM cmd_tokens
WHERE token = ?1 AND history_id = ?2;

-- name: insert_forgotten
INSERT OR IGNORE INTO forgotten (cmd)
VALUES (?1);

-- name: select_forgotten
SELECT cmd
FROM forgotten;

-- name: history_ids_of_cmd
SELECT id
FROM history
WHERE cmd = ?1;

-- name: drop_cmd_index
DROP INDEX IF EXISTS history_cmd_ts;

-- name: load_index_progress
SELECT done_to
FROM index_progress
WHERE name = ?1;

-- name: save_index_progress
INSERT OR REPLACE INTO index_progress (name, done_to)
VALUES (?1, ?2);

-- name: delete_index_progress
DELETE FROM index_progress
WHERE name = ?1;

-- name: history_rows_after
SELECT id, ts, cmd
FROM history
WHERE id > ?1
ORDER BY id ASC
LIMIT ?2;

-- name: upsert_text_latest
INSERT INTO text_latest (text_hash, ts)
VALUES (?1, ?2)
ON CONFLICT (text_hash) DO UPDATE SET ts = max(ts, excluded.ts);

-- name: text_latest_ts
SELECT ts
FROM text_latest
WHERE text_hash = ?1;

-- name: delete_text_latest
DELETE FROM text_latest
WHERE text_hash = ?1;

-- name: clamp_text_latest_progress
UPDATE index_progress
SET done_to = (SELECT IFNULL(MAX(id), 0) FROM history)
WHERE name = 'text_latest' AND done_to > (SELECT IFNULL(MAX(id), 0) FROM history);

-- name: word_index_ready
SELECT EXISTS (SELECT 1 FROM cmd_tokens)
   AND NOT EXISTS (SELECT 1 FROM index_progress WHERE name = 'tokens');

-- name: delete_command_context
DELETE FROM command_context
WHERE history_id = ?1;

-- name: insert_command_context
INSERT OR REPLACE INTO command_context
    (history_id, start_ms, duration_ms, exit_status, host_id, session_id, shell_id, cwd_id, dir_id, repo_id)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10);

-- name: insert_context_text
INSERT OR IGNORE INTO context_text (kind, text)
VALUES (?1, ?2);

-- name: find_context_text
SELECT id
FROM context_text
WHERE kind = ?1 AND text = ?2;

-- name: load_journal_files
SELECT name, size, mtime, read_to, tail_hash
FROM journal_file
ORDER BY name;

-- name: save_journal_file
INSERT OR REPLACE INTO journal_file (name, size, mtime, read_to, tail_hash)
VALUES (?1, ?2, ?3, ?4, ?5);
