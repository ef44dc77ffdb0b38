# Shared by the fake composers: how they were called goes to
# $FAKE_COMPOSER_LOG as "<mode> <pid> <config path>", and "composing" creates
# the output files the configuration lists, so a test can tell which job's
# file a run read.

log_call() {
    if [ -n "$FAKE_COMPOSER_LOG" ]; then
        printf '%s %s %s\n' "$1" "$$" "$2" >> "$FAKE_COMPOSER_LOG"
    fi
}

make_outputs() {
    sed -n '/^\[outputs\]$/,/^\[/{/^\[/!p}' "$1" | while IFS= read -r out; do
        : > "$out"
    done
}

# Runs the fake's handle_job for every request line in server mode, or once
# for the path given on the command line.
serve_or_run() {
    if [ "$1" = "--server" ]; then
        while IFS= read -r line; do
            log_call server "$line"
            handle_job server "$line"
        done
        exit 0
    fi
    log_call once "$1"
    handle_job once "$1"
}
