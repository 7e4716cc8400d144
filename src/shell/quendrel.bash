# quendrel for bash: Ctrl+R searches the history with quendrel and puts the chosen command on
# the command line, for editing before it runs. Load it from ~/.bashrc with
#   eval "$(quendrel init bash)"
# Loading it again changes nothing.

if [[ $- == *i* ]]; then

# The command line so far is the initial query. The picker draws on the terminal; the pick
# comes back on standard output. Escape or a failure (its message is shown) leaves the line
# as it was.
__quendrel_search() {
  local pick
  pick=$(command quendrel --output stdout "$READLINE_LINE") || return 0
  [[ -n $pick ]] || return 0
  READLINE_LINE=$pick
  # Past the end means the end: a count of characters would fall short in multibyte text.
  READLINE_POINT=0x7fffffff
}

# Every command goes into the history file as soon as it runs, so the next search finds it.
# The exit status is kept for the prompt commands that follow.
__quendrel_append_history() {
  local status=$?
  builtin history -a
  return $status
}

if [[ ${PROMPT_COMMAND[*]} != *__quendrel_append_history* ]]; then
  if [[ $(declare -p PROMPT_COMMAND 2>/dev/null) == "declare -a"* ]]; then
    PROMPT_COMMAND=(__quendrel_append_history "${PROMPT_COMMAND[@]}")
  else
    PROMPT_COMMAND="__quendrel_append_history${PROMPT_COMMAND:+;$PROMPT_COMMAND}"
  fi
fi

# Timestamps in the history file; a format of the user's own is left alone.
if [[ -z ${HISTTIMEFORMAT+set} ]]; then
  HISTTIMEFORMAT='%F %T '
fi

bind -m emacs-standard -x '"\C-r": __quendrel_search'
bind -m vi-insert -x '"\C-r": __quendrel_search'
bind -m vi-command -x '"\C-r": __quendrel_search'

fi
