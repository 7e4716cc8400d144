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

-- Where, when and how a command read from a journal ran: one row per history row that a
-- journal gave, removed with it. NULL is unknown. The texts are ids into context_text, so
-- that filters by directory, repository, session and host compare integers through an index.
CREATE TABLE IF NOT EXISTS command_context (
    history_id  INTEGER PRIMARY KEY,
    start_ms    INTEGER,
    duration_ms INTEGER,
    exit_status INTEGER,
    host_id     INTEGER,
    session_id  INTEGER,
    shell_id    INTEGER,
    cwd_id      INTEGER,
    dir_id      INTEGER,
    repo_id     INTEGER
);

CREATE INDEX IF NOT EXISTS command_context_dir ON command_context (dir_id);
CREATE INDEX IF NOT EXISTS command_context_repo ON command_context (repo_id);
CREATE INDEX IF NOT EXISTS command_context_session ON command_context (session_id);
CREATE INDEX IF NOT EXISTS command_context_host ON command_context (host_id);

-- The texts of command_context, each once per kind: 1 host, 2 session, 3 shell, 4 directory as
-- the shell wrote it, 5 directory key (a directory's, and a repository's by its top directory).
CREATE TABLE IF NOT EXISTS context_text (
    id   INTEGER PRIMARY KEY,
    kind INTEGER NOT NULL,
    text TEXT NOT NULL,
    UNIQUE (kind, text)
);

-- How far each journal file of the journal folder has been read: its size and modification
-- time when it was read, the end of the last whole line taken (read_to), and a hash of the
-- bytes just before it that tells a file grown in place from one replaced by other content.
CREATE TABLE IF NOT EXISTS journal_file (
    name      TEXT PRIMARY KEY,
    size      INTEGER NOT NULL,
    mtime     INTEGER NOT NULL,
    read_to   INTEGER NOT NULL,
    tail_hash INTEGER NOT NULL
) WITHOUT ROWID;
