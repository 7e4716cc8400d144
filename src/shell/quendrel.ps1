# quendrel for PowerShell (PSReadLine): Ctrl+R searches the history with quendrel and puts the
# chosen command on the command line, for editing before it runs. Load it from $PROFILE with
#   quendrel init powershell | Out-String | Invoke-Expression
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
