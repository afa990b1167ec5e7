#!/bin/sh
# The method editor on a terminal: korhost edit in a detached tmux session
# (a server of its own), the user's lines typed with send-keys, the window
# read back with capture-pane; a new method saved under a name, then END.
#
#   tmux_session.sh KORHOST MODULES WORKDIR
set -eu
korhost=$1 modules=$2 work=$3
rm -rf "$work"
mkdir -p "$work/lib"
server="kor-edit-$$"
t() { tmux -L "$server" "$@"; }
trap 't kill-server 2>/dev/null || true' EXIT

t new-session -d -x 80 -y 30 -s edit \
  "'$korhost' --modules '$modules' --libraries '$work/lib' edit KORUSER.METHODS.DEMO N; echo \"status \$?\"; sleep 60"

# Waits until the window shows the text (a fixed string), at most 10 s.
shows() {
  i=0
  while [ $i -lt 100 ]; do
    t capture-pane -p -t edit > "$work/pane" 2>/dev/null || true
    if grep -qF -- "$1" "$work/pane"; then return 0; fi
    sleep 0.1
    i=$((i + 1))
  done
  echo "the window never showed \"$1\"; it shows:" >&2
  cat "$work/pane" >&2
  exit 1
}
# A ';' that ends an argument separates tmux commands: it is escaped.
typed() {
  t send-keys -t edit -l -- "$(printf '%s' "$1" | sed 's/;$/\\;/')"
  t send-keys -t edit Enter
}

shows "Method editor - new method"
shows "===>"
typed ">PRICE = 10;"
shows "    1 PRICE = 10;"
typed ">YIELD = PRICE / 2;"
shows "    2 YIELD = PRICE / 2;"
typed "SAVE"
shows "name?"
typed "DEMO"
shows "-- Method DEMO saved."
shows "Method editor - DEMO"
typed "END"
shows "message line: Method DEMO is unchanged."
shows "status 0"
member="$work/lib/KORUSER/METHODS/DEMO.RISK24"
[ -f "$member" ] || { echo "no member $member" >&2; exit 1; }
grep -qF '<S n="2"><![CDATA[YIELD = PRICE / 2;]]></S>' "$member" || { cat "$member" >&2; exit 1; }
echo "the member DEMO holds the two lines typed"
