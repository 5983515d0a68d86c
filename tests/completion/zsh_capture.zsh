# capture.zsh DIR OUT LINE: the matches zsh offers on Tab after LINE, with
# the completion functions in DIR, written to OUT one a line.
zmodload zsh/zpty
dir=$1 out=$2 line=$3
: >$out
zpty z zsh -f -i
zpty -w z "fpath=($dir \$fpath); autoload -U compinit; compinit -u -D"
zpty -w z "compadd() { local -a __hits; builtin compadd -O __hits \"\$@\"; (( \${#__hits} )) && print -rl -- \"\${__hits[@]}\" >>$out; builtin compadd \"\$@\"; }"
zpty -w z "zstyle ':completion:*' menu no; zstyle ':completion:*' list-prompt ''"
zpty -w -n z "$line"$'\t'
for i in {1..30}; do
    zpty -r -t z junk
    [[ -s $out ]] && break
    sleep 0.1
done
sleep 0.3
zpty -d z
sort -u -o $out $out
