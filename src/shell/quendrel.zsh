# quendrel for zsh: Ctrl+R searches the history with quendrel and puts the chosen command on
# the command line, for editing before it runs; each command also goes into quendrel's journal
# with where, when and how it ran. Load it from ~/.zshrc with
#   eval "$(quendrel init zsh)"
# which sets __quendrel_journal_dir (empty: no journal) and __quendrel_host first.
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

# The journal: preexec notes the command, where and when it starts; precmd, first of all,
# takes its status and end time and appends one line to this shell's own file. Nothing here
# starts a process or prints; zsh hands every hook, and the prompt, the command's own $?.
zmodload zsh/datetime 2>/dev/null
autoload -Uz add-zsh-hook

__quendrel_preexec() {
  __quendrel_start=${EPOCHREALTIME-}
  __quendrel_line=$1 __quendrel_cwd=$PWD
  # What zsh keeps out of its history file stays out of the journal: a line starting with a
  # blank under HIST_IGNORE_SPACE, and everything while there is no history file.
  if [[ -o hist_ignore_space && $1 == [[:blank:]]* ]] || [[ -z ${HISTFILE-} ]]; then
    __quendrel_line=
  fi
}

__quendrel_precmd() {
  local code=$? end=${EPOCHREALTIME-}
  emulate -L zsh
  local line=$__quendrel_line
  __quendrel_line=
  [[ -n $line && -n $__quendrel_journal_dir ]] || return 0
  local bs='\' cwd=$__quendrel_cwd start_ms= duration=
  line=${line//$bs/$bs$bs}
  line=${line//$'\t'/${bs}t}
  line=${line//$'\n'/${bs}n}
  line=${line//$'\r'/${bs}r}
  cwd=${cwd//$bs/$bs$bs}
  cwd=${cwd//$'\t'/${bs}t}
  cwd=${cwd//$'\n'/${bs}n}
  cwd=${cwd//$'\r'/${bs}r}
  if [[ $__quendrel_start == <->.<-> && $end == <->.<-> ]]; then
    local s=${__quendrel_start%.*} f=${__quendrel_start#*.}000
    start_ms=$(( s * 1000 + 10#${f[1,3]} ))
    s=${end%.*} f=${end#*.}000
    duration=$(( s * 1000 + 10#${f[1,3]} - start_ms ))
    (( duration >= 0 )) || duration=
  fi
  printf 'qj1\t%s\t%s\t%s\t%s\t%s\t%s\n' "$start_ms" "$duration" "$code" "$__quendrel_fields" \
    "$cwd" "$line" 2>/dev/null >>"$__quendrel_journal_file" && return 0
  # Said once per session; the prompt goes on and later commands are tried again.
  if [[ -z $__quendrel_journal_said ]]; then
    __quendrel_journal_said=1
    print -ru2 -- "quendrel: cannot write $__quendrel_journal_file; commands are not journaled while it fails"
  fi
  return 0
}

typeset -g __quendrel_line= __quendrel_cwd= __quendrel_start= __quendrel_journal_said=
if [[ -z ${__quendrel_session-} ]]; then
  # Made here, so a child shell makes its own: name, time, process and random bits.
  typeset -g __quendrel_session="zsh-${EPOCHSECONDS:-0}-$$-$RANDOM$RANDOM"
fi
if [[ -n ${__quendrel_journal_dir-} ]]; then
  typeset -g __quendrel_journal_file=${__quendrel_journal_dir%/}/$__quendrel_session.journal
  # Host, session and shell are the same on every line: escaped once.
  () {
    local bs='\' host=${__quendrel_host-}
    host=${host//$bs/$bs$bs}
    host=${host//$'\t'/${bs}t}
    host=${host//$'\n'/${bs}n}
    host=${host//$'\r'/${bs}r}
    typeset -g __quendrel_fields=$host$'\t'$__quendrel_session$'\tzsh'
  }
fi
add-zsh-hook precmd __quendrel_precmd
add-zsh-hook preexec __quendrel_preexec

bindkey -M emacs '^R' quendrel-search-widget
bindkey -M viins '^R' quendrel-search-widget
bindkey -M vicmd '^R' quendrel-search-widget

fi
