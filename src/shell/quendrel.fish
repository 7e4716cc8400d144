# quendrel for fish: Ctrl+R searches the history with quendrel and puts the chosen command on
# the command line, for editing before it runs. Load it from ~/.config/fish/config.fish with
#   quendrel init fish | source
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

bind \cr __quendrel_search
bind -M insert \cr __quendrel_search

end
