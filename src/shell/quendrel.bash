# quendrel for bash: Ctrl+R searches the history with quendrel and puts the chosen command on
# the command line, for editing before it runs; each command also goes into quendrel's journal
# with where, when and how it ran. Load it from ~/.bashrc with
#   eval "$(quendrel init bash)"
# which sets __quendrel_journal_dir (empty: no journal) and __quendrel_host first.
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

# Runs first at every prompt: the command's own $? and end time are read before anything else,
# the history file gets the command at once (so the next search finds it), and the journal
# gets its line. $? is handed on unchanged to the prompt commands that follow.
__quendrel_prompt() {
  local status=$? end=${EPOCHREALTIME-}
  builtin history -a
  [[ -n ${__quendrel_journal_dir-} ]] && __quendrel_journal "$status" "$end"
  return $status
}

# The journal line of the command that just ended, appended to this shell's own file. Nothing
# here starts a process: bash cannot hand a builtin's output to a variable without a subshell,
# so "history 1" goes through a private scratch file, blanked again at once.
__quendrel_journal() {
  local status=$1 end=$2 start=${__quendrel_start-} cwd=${__quendrel_cwd-} entry command
  local bs='\'
  unset __quendrel_start
  # The directory the next command starts in; a key binding could still move it, rarely.
  __quendrel_cwd=$PWD
  # PS0 marks that a command ran (an empty line or Ctrl+C leaves it unmarked); a PS0 set after
  # this script was loaded gets the mark again.
  if [[ -n $__quendrel_ps0 ]] && shopt -q promptvars; then
    [[ ${PS0-} == *"$__quendrel_ps0"* ]] || PS0=${PS0-}$__quendrel_ps0
  else
    start=''
  fi
  HISTTIMEFORMAT='' builtin history 1 2>/dev/null >|"$__quendrel_scratch" || {
    __quendrel_journal_failed "$__quendrel_scratch"
    return
  }
  IFS='' read -r -d '' entry <"$__quendrel_scratch" || :
  : 2>/dev/null >|"$__quendrel_scratch"
  entry=${entry%$'\n'}
  # The same entry as at the last prompt: nothing new went into the history, either because
  # nothing ran or because bash kept it out (HISTCONTROL, HISTIGNORE, a repeat).
  [[ $entry == "$__quendrel_seen" ]] && return
  __quendrel_seen=$entry
  if [[ -n $__quendrel_ps0 ]]; then
    [[ -n $start ]] || return
  elif [[ -z $__quendrel_primed ]]; then
    __quendrel_primed=1
    return
  fi
  # No history file: the user keeps this session out of the history altogether.
  [[ -n ${HISTFILE-} ]] || return
  # "%5d%c %s": the entry's number, "*" for an edited entry or a blank, a blank, the command.
  entry=${entry#"${entry%%[![:blank:]]*}"}
  command=${entry#"${entry%%[!0-9]*}"}
  command=${command:2}
  [[ -n $command ]] || return
  command=${command//"$bs"/"$bs$bs"}
  command=${command//$'\t'/"$bs"t}
  command=${command//$'\n'/"$bs"n}
  command=${command//$'\r'/"$bs"r}
  cwd=${cwd//"$bs"/"$bs$bs"}
  cwd=${cwd//$'\t'/"$bs"t}
  cwd=${cwd//$'\n'/"$bs"n}
  cwd=${cwd//$'\r'/"$bs"r}
  local start_ms='' duration=''
  if (( start > 0 )) && [[ -n $end ]]; then
    end=10#0${end/[.,]/}
    start_ms=$(( start / 1000 ))
    (( end >= start )) && duration=$(( (end - start) / 1000 ))
  fi
  printf 'qj1\t%s\t%s\t%s\t%s\t%s\t%s\n' "$start_ms" "$duration" "$status" "$__quendrel_fields" \
    "$cwd" "$command" 2>/dev/null >>"$__quendrel_journal_file" ||
    __quendrel_journal_failed "$__quendrel_journal_file"
}

# A journal that cannot be written (folder gone, read-only, disk full) is said once per
# session; the prompt goes on, and later commands are tried again.
__quendrel_journal_failed() {
  [[ -n ${__quendrel_journal_said-} ]] && return
  __quendrel_journal_said=1
  printf 'quendrel: cannot write %s; commands are not journaled while it fails\n' "$1" >&2
}

if [[ -z ${__quendrel_session-} ]]; then
  # Made here, so a child shell makes its own: name, time, process and random bits.
  printf -v __quendrel_session 'bash-%(%s)T-%s-%s%s' -1 "$$" "$RANDOM" "$RANDOM"
  __quendrel_cwd=$PWD
  __quendrel_seen=''
  __quendrel_primed=''
  __quendrel_ps0=''
  # PS0 is expanded in the shell itself right before a command runs: an assignment inside an
  # array subscript records the start in microseconds (0 where bash has no EPOCHREALTIME)
  # and expands to nothing.
  if (( BASH_VERSINFO[0] > 4 || (BASH_VERSINFO[0] == 4 && BASH_VERSINFO[1] >= 4) )); then
    __quendrel_ps0='${__quendrel_mark[__quendrel_start=10#0${EPOCHREALTIME/[.,]/},0]-}'
  fi
  # Private: it holds a command line for a moment. The runtime folder is the user's alone;
  # elsewhere the file is made owner-only, once per session. Memory before disk: a file
  # rewritten at every prompt costs a disk write on ext4 (which flushes a truncated file).
  __quendrel_scratch=${TMPDIR:-/tmp}
  [[ -d /dev/shm && -w /dev/shm ]] && __quendrel_scratch=/dev/shm
  [[ -n ${XDG_RUNTIME_DIR-} && -d $XDG_RUNTIME_DIR && -w $XDG_RUNTIME_DIR ]] &&
    __quendrel_scratch=$XDG_RUNTIME_DIR
  __quendrel_scratch=${__quendrel_scratch%/}/quendrel-${UID}-$$.scratch
fi
if [[ -n ${__quendrel_journal_dir-} ]]; then
  [[ -e $__quendrel_scratch ]] || (umask 077 && set -C && : >"$__quendrel_scratch") 2>/dev/null
  [[ -z $__quendrel_ps0 || ${PS0-} == *"$__quendrel_ps0"* ]] || PS0=${PS0-}$__quendrel_ps0
  __quendrel_journal_file=${__quendrel_journal_dir%/}/$__quendrel_session.journal
  # Host, session and shell are the same on every line: escaped once.
  __quendrel_fields=${__quendrel_host-}
  __quendrel_fields=${__quendrel_fields//'\'/'\\'}
  __quendrel_fields=${__quendrel_fields//$'\t'/'\t'}
  __quendrel_fields=${__quendrel_fields//$'\n'/'\n'}
  __quendrel_fields=${__quendrel_fields//$'\r'/'\r'}
  __quendrel_fields=$__quendrel_fields$'\t'$__quendrel_session$'\tbash'
fi

if [[ ${PROMPT_COMMAND[*]} != *__quendrel_prompt* ]]; then
  if [[ $(declare -p PROMPT_COMMAND 2>/dev/null) == "declare -a"* ]]; then
    PROMPT_COMMAND=(__quendrel_prompt "${PROMPT_COMMAND[@]}")
  else
    PROMPT_COMMAND="__quendrel_prompt${PROMPT_COMMAND:+;$PROMPT_COMMAND}"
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
