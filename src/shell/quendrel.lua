-- quendrel for cmd.exe with clink: Ctrl+R searches the history with quendrel and puts the
-- chosen command on the command line, for editing before it runs. Put this file in a clink
-- scripts folder (see "clink info"), for example with
--   quendrel init clink > "%LOCALAPPDATA%\clink\quendrel.lua"
-- Loading it again changes nothing.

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
