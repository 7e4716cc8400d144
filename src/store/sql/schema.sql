PRAGMA journal_mode = WAL;
PRAGMA synchronous = NORMAL;

CREATE TABLE IF NOT EXISTS history (
    id       INTEGER PRIMARY KEY,
    source   TEXT NOT NULL,
    ts       INTEGER NOT NULL DEFAULT 0,
    cmd      TEXT NOT NULL,
    cmd_hash INTEGER NOT NULL,
    UNIQUE(source, ts, cmd_hash)
);

CREATE TABLE IF NOT EXISTS anchor (
    source   TEXT NOT NULL,
    pos      INTEGER NOT NULL,
    cmd_hash INTEGER NOT NULL,
    PRIMARY KEY (source, pos)
);

CREATE TABLE IF NOT EXISTS cmd_tokens (
    token      TEXT NOT NULL,
    history_id INTEGER NOT NULL,
    pos        INTEGER NOT NULL,
    PRIMARY KEY (token, history_id, pos)
) WITHOUT ROWID;

-- The hash of the secret filter's settings that the stored commands were last checked with.
CREATE TABLE IF NOT EXISTS secret_filter (
    id            INTEGER PRIMARY KEY CHECK (id = 1),
    settings_hash INTEGER NOT NULL
);

-- Commands deleted from the search screen: their rows are gone and no source stores them again.
CREATE TABLE IF NOT EXISTS forgotten (
    cmd TEXT PRIMARY KEY
) WITHOUT ROWID;

-- The latest timestamp of each distinct command text, keyed by the hash of the text alone
-- (command_hash with timestamp 0): the list of the newest commands reads it instead of every
-- row of a text.
CREATE TABLE IF NOT EXISTS text_latest (
    text_hash INTEGER PRIMARY KEY,
    ts        INTEGER NOT NULL
);

-- Indexes filled in short steps over the history rows in id order, each as far as done_to:
-- 'text_latest', and 'tokens' while the word index of a history stored without one is filled.
CREATE TABLE IF NOT EXISTS index_progress (
    name    TEXT PRIMARY KEY,
    done_to INTEGER NOT NULL
) WITHOUT ROWID;
