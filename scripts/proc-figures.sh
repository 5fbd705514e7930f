# What a running process costs, read from /proc: sourced by the long-run scripts.

tick=$(getconf CLK_TCK)

# CPU time of a process in clock ticks (user + system, all its threads), or 0 when it is gone.
cpu_ticks() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || {
        echo 0
        return
    }
    # The name in parentheses may hold blanks: count the fields after its closing parenthesis.
    stat=${stat##*) }
    read -r -a fields <<<"$stat"
    echo $((fields[11] + fields[12]))
}

# Resident memory in KiB: all of it, and the anonymous part (heap, stack, buffers), which is the
# part that grows with a leak. The rest is mostly pages of the program and its libraries, mapped as
# they are first used.
rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
anon_kib() { awk '/^RssAnon:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }

# Clock ticks as seconds, two decimals.
seconds_of() { awk -v t="$1" -v hz="$tick" 'BEGIN {printf "%.2f", t / hz}'; }
