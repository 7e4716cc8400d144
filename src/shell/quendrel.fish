# quendrel for fish: Ctrl+R searches the history with quendrel and puts the chosen command on
# the command line, for editing before it runs; each command also goes into quendrel's journal
# with where, when and how it ran. Load it from ~/.config/fish/config.fish with
#   quendrel init fish | source
# which sets __quendrel_journal_dir (empty: no journal) and __quendrel_host first.
# Loading it again changes nothing. fish writes each command to its history file at once.

if status is-interactive

# The command line so far is the initial query. The picker draws on the terminal; the pick
# comes back on standard output. Escape or a failure (its message is shown) leaves the line
# as it was.
function __quendrel_search --description 'Search the history with quendrel'
    set -l line (commandline | string collect)
    # Its messages are caught apart from the pick: written as they come they would follow
    # the typed text on its line. They go on lines of their own, the prompt below them.
    set -l said
    set -l pick (command quendrel --output stdout "$line" 2>| read -z said)
    set -l code $pipestatus[1]
    if test -n "$said"
        echo >&2
        string trim --right --chars \n -- "$said" >&2
    end
    if test $code -eq 0; and test (count $pick) -gt 0
        commandline --replace -- (string join \n -- $pick)
        commandline --cursor (string length -- (commandline | string collect))
    end
    commandline --function repaint
end

# The journal. fish_postexec takes the command's status and duration first of all; the line is
# written when the prompt comes, once fish has put the command into its history, whose time
# for it is the start (fish has no clock of its own, and no hook here starts a process).
# Event handlers leave $status to the prompt as the command set it.
function __quendrel_preexec --on-event fish_preexec
    set -g __quendrel_cwd $PWD
end

function __quendrel_postexec --on-event fish_postexec
    set -l code $status
    set -g __quendrel_done $code $CMD_DURATION
    set -g __quendrel_line $argv[1]
end

function __quendrel_journal --on-event fish_prompt
    set -q __quendrel_done[2]; or return
    set -l code $__quendrel_done[1]
    set -l duration $__quendrel_done[2]
    set -l line $__quendrel_line
    set -e __quendrel_done
    test -n "$__quendrel_journal_dir"; and test -n "$line"; or return
    # What fish keeps out of its history stays out of the journal: a line starting with a
    # blank, private mode, and whatever fish_should_add_to_history turns down.
    string match -qr -- '^\s' $line; and return
    set -q fish_private_mode; and test -n "$fish_private_mode"; and return
    if functions -q fish_should_add_to_history
        fish_should_add_to_history $line; or return
    end
    set -l start ''
    set -l found (history search --exact --case-sensitive --max 1 --null --show-time='%s|' -- $line 2>/dev/null | string split0)
    if set -q found[1]
        set start (string match -r -- '^[0-9]+' $found[1])
        test -n "$start"; and set start {$start}000
    end
    set -l text (__quendrel_escape $__quendrel_cwd $line)
    if not printf 'qj1\t%s\t%s\t%s\t%s\t%s\t%s\n' "$start" "$duration" "$code" "$__quendrel_fields" \
            $text[1] $text[2] 2>/dev/null >>$__quendrel_journal_file
        # Said once per session; the prompt goes on and later commands are tried again.
        if not set -q __quendrel_journal_said
            set -g __quendrel_journal_said 1
            echo "quendrel: cannot write $__quendrel_journal_file; commands are not journaled while it fails" >&2
        end
    end
end

# Each argument with backslash, TAB, LF and CR written as \\, \t, \n and \r, one per line.
function __quendrel_escape
    for text in $argv
        string join '\n' -- (string replace -a -- \r '\r' (string replace -a -- \t '\t' (string replace -a -- '\\' '\\\\' (string split -- \n $text))))
    end
end

if not set -q __quendrel_session
    # Made here, so a child shell makes its own: name, process and random bits.
    set -g __quendrel_session fish-$fish_pid-(random 0 2147483647)(random 0 2147483647)
end
set -g __quendrel_cwd $PWD
if test -n "$__quendrel_journal_dir"
    set -g __quendrel_journal_file (string replace -r -- '/+$' '' $__quendrel_journal_dir)/$__quendrel_session.journal
    set -g __quendrel_fields (__quendrel_escape "$__quendrel_host")\t$__quendrel_session\tfish
end

bind \cr __quendrel_search
bind -M insert \cr __quendrel_search

end
