# quendrel for PowerShell (PSReadLine): Ctrl+R searches the history with quendrel and puts the
# chosen command on the command line, for editing before it runs; each command also goes into
# quendrel's journal with where, when and how it ran. Load it from $PROFILE with
#   quendrel init powershell | Out-String | Invoke-Expression
# which sets $__quendrel_journal_dir (empty: no journal) and $__quendrel_host first.
# Loading it again changes nothing. PSReadLine writes each command to its history file at once.

if (Get-Module -Name PSReadLine) {
    # The command line so far is the initial query. The picker draws on the console; the pick
    # comes back on standard output, in UTF-8. Escape or a failure (its message is shown)
    # leaves the line as it was.
    Set-PSReadLineKeyHandler -Chord 'Ctrl+r' -BriefDescription 'QuendrelSearch' `
        -Description 'Search the history with quendrel; the pick replaces the command line' `
        -ScriptBlock {
        $line = $null
        $cursor = $null
        [Microsoft.PowerShell.PSConsoleReadLine]::GetBufferState([ref]$line, [ref]$cursor)
        # Escape ends quendrel with status 1: that must not become an error here, whatever
        # the user's preferences say (these stay inside this handler).
        $ErrorActionPreference = 'Continue'
        $PSNativeCommandUseErrorActionPreference = $false
        # The line travels in the environment, not as an argument: Windows PowerShell 5.1
        # drops the double quotes inside a native command's arguments. Standard error is
        # collected too, to be shown below the line rather than over it.
        $saved = $env:QUENDREL_QUERY
        # Running quendrel sets $LASTEXITCODE; the user's own stays as their last command left
        # it (the same object, so the journal does not take it for a new native command).
        $userCode = Get-Variable -Name LASTEXITCODE -Scope Global -ErrorAction Ignore
        $hadCode = $null -ne $userCode
        if ($hadCode) { $userCode = $userCode.Value }  # the value: the variable itself changes
        $encoding = [Console]::OutputEncoding
        $pick = @()
        $messages = @()
        try {
            [Console]::OutputEncoding = [System.Text.Encoding]::UTF8
            $env:QUENDREL_QUERY = $line
            foreach ($item in (& quendrel --output stdout --query-from-env 2>&1)) {
                if ($item -is [System.Management.Automation.ErrorRecord]) {
                    $messages += $item.ToString()
                } else {
                    $pick += [string]$item
                }
            }
            $code = $LASTEXITCODE
        } catch {
            $messages += $_.Exception.Message
            $code = 1
        } finally {
            [Console]::OutputEncoding = $encoding
            $env:QUENDREL_QUERY = $saved
            if ($hadCode) { $global:LASTEXITCODE = $userCode }
            else { Remove-Variable -Name LASTEXITCODE -Scope Global -ErrorAction Ignore }
        }
        if ($code -eq 0 -and $pick.Count -gt 0) {
            $text = ($pick -join "`n")
            if ($text.Length -gt 0) {
                [Microsoft.PowerShell.PSConsoleReadLine]::Replace(0, $line.Length, $text)
                [Microsoft.PowerShell.PSConsoleReadLine]::SetCursorPosition($text.Length)
            }
        }
        if ($messages.Count -gt 0) {
            # Below the whole line, and the prompt drawn again under the messages: drawn in
            # its old place, it would cover them.
            [Microsoft.PowerShell.PSConsoleReadLine]::GetBufferState([ref]$line, [ref]$cursor)
            [Microsoft.PowerShell.PSConsoleReadLine]::SetCursorPosition($line.Length)
            [Console]::WriteLine()
            foreach ($message in $messages) { [Console]::WriteLine($message) }
            [Microsoft.PowerShell.PSConsoleReadLine]::InvokePrompt($null, [Console]::CursorTop)
            [Microsoft.PowerShell.PSConsoleReadLine]::SetCursorPosition($cursor)
        } else {
            [Microsoft.PowerShell.PSConsoleReadLine]::InvokePrompt()
        }
    }
}

# The journal: one line per command, appended to this session's own file by the prompt, which
# runs first after every command. Nothing here starts a process or prints; $? is handed on to
# the user's prompt as the command left it, and $LASTEXITCODE is never assigned.

# Backslash, TAB, LF and CR written as \\, \t, \n and \r.
function global:__quendrel_escape([string]$text) {
    $text.Replace('\', '\\').Replace("`t", '\t').Replace("`n", '\n').Replace("`r", '\r')
}

# The line of the command that just ended. $ok and $code are $? and the $LASTEXITCODE variable
# as the prompt found them.
function global:__quendrel_journal([bool]$ok, $code) {
    $value = if ($null -ne $code) { $code.Value } else { $null }
    # A native command or a script's exit sets $LASTEXITCODE to a new value, even an equal one.
    $native = -not [object]::ReferenceEquals($value, $global:__quendrel_seen_code)
    $global:__quendrel_seen_code = $value
    $cwd = $global:__quendrel_location
    # Where the next command starts: the file-system location, not the process directory.
    $global:__quendrel_location = $ExecutionContext.SessionState.Path.CurrentFileSystemLocation.ProviderPath
    $entry = Get-History -Count 1
    # The same entry as at the last prompt: an empty line or Ctrl+C, nothing ran.
    if ($null -eq $entry -or $entry.Id -eq $global:__quendrel_seen_id) { return }
    $global:__quendrel_seen_id = $entry.Id
    $line = $entry.CommandLine
    if (-not $line) { return }
    # Not when PSReadLine keeps the line out of its history file: HistorySaveStyle SaveNothing,
    # or an AddToHistoryHandler (by default the rule for lines that name a password, token,
    # secret or API key) that says no or keeps it in memory only. Written out here, not in a
    # function of its own: a function call is the dearest step of a prompt. The type is looked
    # up by name until it is found (PSReadLine loads after the profile), then kept.
    if (-not $global:__quendrel_readline) {
        $global:__quendrel_readline = 'Microsoft.PowerShell.PSConsoleReadLine' -as [type]
    }
    if ($global:__quendrel_readline) {
        $options = $null
        try { $options = $global:__quendrel_readline::GetOptions() } catch { }
        if ($options) {
            if ("$($options.HistorySaveStyle)" -eq 'SaveNothing') { return }
            $handler = $options.AddToHistoryHandler
            if ($null -ne $handler) {
                try { $verdict = $handler.Invoke($line) } catch { return }
                if ($verdict -is [bool]) { if (-not $verdict) { return } }
                elseif ("$verdict" -ne 'MemoryAndFile') { return }
            }
        }
    }
    $status = if ($ok) { 0 } elseif ($native -and $value -is [int] -and $value -ne 0) { $value } else { 1 }
    $start = [DateTimeOffset]::new($entry.StartExecutionTime).ToUnixTimeMilliseconds()
    $duration = [long][Math]::Max(0, ($entry.EndExecutionTime - $entry.StartExecutionTime).TotalMilliseconds)
    # Escaped here rather than by __quendrel_escape, for the same reason.
    $cwd = "$cwd".Replace('\', '\\').Replace("`t", '\t').Replace("`n", '\n').Replace("`r", '\r')
    $line = $line.Replace('\', '\\').Replace("`t", '\t').Replace("`n", '\n').Replace("`r", '\r')
    $text = "qj1`t$start`t$duration`t$status`t$global:__quendrel_fields`t$cwd`t$line`n"
    try {
        [System.IO.File]::AppendAllText($global:__quendrel_journal_file, $text, $global:__quendrel_utf8)
    } catch {
        # Said once per session; the prompt goes on and later commands are tried again.
        if (-not $global:__quendrel_journal_said) {
            $global:__quendrel_journal_said = $true
            [Console]::Error.WriteLine("quendrel: cannot write $($global:__quendrel_journal_file); commands are not journaled while it fails")
        }
    }
}

# Puts the journal in front of whatever prompt function is there now (oh-my-posh, starship or
# the user's own), once.
function global:__quendrel_wrap_prompt {
    $current = $function:prompt
    if ($current -and $current.ToString().Contains('__quendrel_journal')) { return }
    $global:__quendrel_user_prompt = $current
    function global:prompt {
        # First of all: how the command ended, before anything here changes $?.
        $ok = $?
        $code = $ExecutionContext.SessionState.PSVariable.Get('LASTEXITCODE')
        if ($global:__quendrel_journal_dir) {
            try { __quendrel_journal $ok $code } catch { }
        }
        # The user's prompt sees $? as the command left it.
        if ($ok) { $null = $null } else { Write-Error -Message '' -ErrorAction Ignore }
        if ($global:__quendrel_user_prompt) { & $global:__quendrel_user_prompt }
        else { "PS $($ExecutionContext.SessionState.Path.CurrentLocation)$('>' * ($NestedPromptLevel + 1)) " }
    }
}

foreach ($__quendrel_name in '__quendrel_journal_dir', '__quendrel_host') {
    if (-not (Test-Path "variable:global:$__quendrel_name")) { Set-Variable -Name $__quendrel_name -Value '' -Scope Global }
}
if (-not (Test-Path variable:global:__quendrel_session)) {
    # Made here, so a child shell makes its own: name, time, process and random bits.
    $global:__quendrel_session = 'powershell-{0}-{1}-{2}' -f [DateTimeOffset]::UtcNow.ToUnixTimeSeconds(), $PID, (Get-Random -Minimum 0 -Maximum 2147483647)
    $global:__quendrel_location = $ExecutionContext.SessionState.Path.CurrentFileSystemLocation.ProviderPath
    $global:__quendrel_seen_id = 0
    if ($__quendrel_name = Get-History -Count 1) { $global:__quendrel_seen_id = $__quendrel_name.Id }
    $global:__quendrel_journal_said = $false
    $global:__quendrel_seen_code = $null
    if ($__quendrel_name = $ExecutionContext.SessionState.PSVariable.Get('LASTEXITCODE')) {
        $global:__quendrel_seen_code = $__quendrel_name.Value
    }
}
if ($global:__quendrel_journal_dir) {
    $global:__quendrel_utf8 = [System.Text.UTF8Encoding]::new($false)  # no byte-order mark
    $global:__quendrel_journal_file = [System.IO.Path]::Combine($global:__quendrel_journal_dir, "$global:__quendrel_session.journal")
    $global:__quendrel_fields = "$(__quendrel_escape $global:__quendrel_host)`t$global:__quendrel_session`tpowershell"
}
__quendrel_wrap_prompt
# A prompt tool loaded after this script replaces the prompt function: the line reader, which
# runs right after the prompt, puts the journal back in front of it for the next command.
if ((Test-Path function:PSConsoleHostReadLine) -and
    -not $function:PSConsoleHostReadLine.ToString().Contains('__quendrel_wrap_prompt')) {
    $global:__quendrel_user_readline = $function:PSConsoleHostReadLine
    function global:PSConsoleHostReadLine {
        $ok = $?
        try { __quendrel_wrap_prompt } catch { }
        if ($ok) { $null = $null } else { Write-Error -Message '' -ErrorAction Ignore }
        & $global:__quendrel_user_readline
    }
}
