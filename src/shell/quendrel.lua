-- quendrel for cmd.exe with clink: Ctrl+R searches the history with quendrel and puts the
-- chosen command on the command line, for editing before it runs; each command also goes into
-- quendrel's journal with where, when and how it ran. Put this file in a clink scripts folder
-- (see "clink info"), for example with
--   quendrel init clink > "%LOCALAPPDATA%\clink\quendrel.lua"
-- which writes quendrel_journal_dir (empty: no journal) and quendrel_host at its top: run it
-- again after changing the journal or host settings. Loading it again changes nothing.

-- The command line so far is the initial query. It travels in the environment, not on the
-- command line, which cmd.exe would expand (%NAME%) and the C runtime split at doubled
-- quotes. The picker draws on the console; the pick comes back on standard output. Escape or
-- a failure (its message is shown) leaves the line as it was.
function quendrel_search(rl_buffer)
    local saved = os.getenv('QUENDREL_QUERY')
    os.setenv('QUENDREL_QUERY', rl_buffer:getbuffer())
    local pipe = io.popen('quendrel --output stdout --query-from-env', 'r')
    os.setenv('QUENDREL_QUERY', saved)
    if not pipe then
        rl_buffer:ding()
        return
    end
    -- Nothing comes out unless a command was picked.
    local pick = pipe:read('*a') or ''
    pipe:close()
    pick = pick:gsub('\r?\n$', '')
    if #pick > 0 then
        rl_buffer:beginundogroup()
        rl_buffer:remove(0, -1)
        rl_buffer:insert(pick)
        rl_buffer:endundogroup()
    end
    rl_buffer:refreshline()
end

if rl and rl.setbinding then
    rl.setbinding([["\C-r"]], [["luafunc:quendrel_search"]], 'emacs')
end

-- The journal: the line is noted when editing ends (where and when it starts), and written when
-- the next prompt begins, once the command has ended. Nothing here starts a process or prints
-- but the one line that says the journal cannot be written. The exit status is the one clink
-- fetches for its own use when its cmd.get_errorlevel setting is on; else it stays unknown.
local function journal_escape(text)
    return (text:gsub('[\\\t\n\r]', { ['\\'] = '\\\\', ['\t'] = '\\t', ['\n'] = '\\n', ['\r'] = '\\r' }))
end

local function setting(name)
    if settings and settings.get then
        return settings.get(name)
    end
    return nil
end

-- What clink keeps out of its history file stays out of the journal: blank lines, a line
-- starting with a blank (history.ignore_space), a command listed in
-- history.dont_add_to_history_cmds, and everything while history.save is off.
local function kept(line)
    if not line:find('%S') then return false end
    if setting('history.save') == false then return false end
    if setting('history.ignore_space') ~= false and line:find('^%s') then return false end
    local first = line:match('^%s*([^%s]+)')
    local skipped = setting('history.dont_add_to_history_cmds')
    if first and type(skipped) == 'string' then
        for word in skipped:gmatch('[^%s,;]+') do
            if word:lower() == first:lower() then return false end
        end
    end
    return true
end

local journal_dir = quendrel_journal_dir or ''
if journal_dir ~= '' and clink and clink.onendedit and clink.onbeginedit and not quendrel_journal_hooked then
    quendrel_journal_hooked = true
    -- Name, time, process and the address of a fresh table (random across runs).
    local session = string.format('clink-%d-%d-%s', os.time(), os.getpid and os.getpid() or 0,
                                  tostring({}):match('(%x+)$') or '0')
    -- Windows takes "/" as well, and so does the stand-in that tests this script.
    local file = journal_dir:gsub('[\\/]+$', '') .. '/' .. session .. '.journal'
    local fields = journal_escape(quendrel_host or '') .. '\t' .. session .. '\tclink'
    local pending = nil
    local said = false

    clink.onendedit(function(line)
        pending = nil
        if line and kept(line) then
            pending = { line = line, cwd = os.getcwd and os.getcwd() or '', start = os.time(), clock = os.clock() }
        end
    end)

    clink.onbeginedit(function()
        local done = pending
        pending = nil
        if not done then return end
        -- The C runtime's clock() on Windows counts wall time since the process started.
        local duration = math.floor((os.clock() - done.clock) * 1000 + 0.5)
        local status = ''
        if setting('cmd.get_errorlevel') and os.geterrorlevel then
            status = tostring(os.geterrorlevel())
        end
        local text = string.format('qj1\t%d\t%d\t%s\t%s\t%s\t%s\n', done.start * 1000, duration, status,
                                   fields, journal_escape(done.cwd), journal_escape(done.line))
        local out = io.open(file, 'ab')
        local ok = false
        if out then
            ok = out:write(text) ~= nil
            ok = out:close() and ok
        end
        if not ok then
            if not said then
                said = true
                io.stderr:write('quendrel: cannot write ' .. file .. '; commands are not journaled while it fails\n')
            end
        end
    end)
end
