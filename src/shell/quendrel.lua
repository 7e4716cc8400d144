-- quendrel for cmd.exe with clink: Ctrl+R searches the history with quendrel and puts the
-- chosen command on the command line, for editing before it runs. Put this file in a clink
-- scripts folder (see "clink info"), for example with
--   quendrel init clink > "%LOCALAPPDATA%\clink\quendrel.lua"
-- Loading it again changes nothing.

-- One argument for cmd.exe and the C runtime: in double quotes, with each quote doubled.
-- cmd.exe still expands %NAME% inside it.
local function quote(text)
    return '"' .. text:gsub('"', '""') .. '"'
end

-- The command line so far is the initial query. The picker draws on the console; the pick
-- comes back on standard output. Escape or a failure (its message is shown) leaves the line
-- as it was.
function quendrel_search(rl_buffer)
    local line = rl_buffer:getbuffer()
    local command = 'quendrel --output stdout'
    if #line > 0 then
        command = command .. ' ' .. quote(line)
    end
    -- cmd.exe strips the outer quotes of a /c line that begins with one: keep them.
    local pipe = io.popen('"' .. command .. '"', 'r')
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
