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
