# quendrel for zsh: Ctrl+R searches the history with quendrel and puts the chosen command on
# the command line, for editing before it runs. Load it from ~/.zshrc with
#   eval "$(quendrel init zsh)"
# Loading it again changes nothing.

if [[ -o interactive ]]; then

# The command line so far is the initial query. The picker draws on the terminal; the pick
# comes back on standard output. Escape or a failure (its message is shown) leaves the line
# as it was.
quendrel-search-widget() {
  emulate -L zsh
  local pick
  # Lets a message from quendrel appear above the prompt instead of inside it; the prompt
  # and the line are drawn afresh below it when the widget returns.
  zle -I
  pick=$(command quendrel --output stdout "$BUFFER")
  if (( $? == 0 )) && [[ -n $pick ]]; then
    BUFFER=$pick
    CURSOR=$#BUFFER
  fi
}
zle -N quendrel-search-widget

# Every command goes into the history file as soon as it runs, with its start time, so the
# next search finds it.
setopt INC_APPEND_HISTORY EXTENDED_HISTORY

bindkey -M emacs '^R' quendrel-search-widget
bindkey -M viins '^R' quendrel-search-widget
bindkey -M vicmd '^R' quendrel-search-widget

fi
