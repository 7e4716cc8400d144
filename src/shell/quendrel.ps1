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
        # Windows PowerShell drops an empty argument: pass the query only when there is one.
        $arguments = @('--output', 'stdout')
        if ($line.Length -gt 0) { $arguments += $line }
        $encoding = [Console]::OutputEncoding
        try {
            [Console]::OutputEncoding = [System.Text.Encoding]::UTF8
            $pick = & quendrel @arguments
            $code = $LASTEXITCODE
        } catch {
            Write-Host $_.Exception.Message
            $code = 1
        } finally {
            [Console]::OutputEncoding = $encoding
        }
        if ($code -eq 0 -and $null -ne $pick) {
            $text = ($pick -join "`n")
            if ($text.Length -gt 0) {
                [Microsoft.PowerShell.PSConsoleReadLine]::Replace(0, $line.Length, $text)
                [Microsoft.PowerShell.PSConsoleReadLine]::SetCursorPosition($text.Length)
            }
        }
        [Microsoft.PowerShell.PSConsoleReadLine]::InvokePrompt()
    }
}
