#!/usr/bin/env bash
# The build refuses a maker's address that a shell could read as more than one plain word.
# usage: check_maker_url.sh <cmake> <CheckMakerUrl.cmake>
set -u
cmake=$1 script=$2
failed=0

expect() {
    local want=$1 url=$2
    if "$cmake" -DVORL_MAKER_URL="$url" -P "$script" >/dev/null 2>&1; then got=accepted; else got=refused; fi
    if [ "$got" != "$want" ]; then
        echo "expected $want, got $got: $url"
        failed=1
    fi
}

expect accepted 'https://plumwick.example/'
expect accepted 'https://shop.plumwick.example/vorl?from=about&v=0.1.2#top'
expect refused 'http://plumwick.example/'
expect refused 'https://plumwick.example/$(touch /tmp/owned)'
expect refused 'https://plumwick.example/`id`'
expect refused 'https://plumwick.example/"; xterm; "'
expect refused "https://plumwick.example/'quoted'"
expect refused 'https://plumwick.example/a\b'
expect refused 'https://plumwick.example/with space'
expect refused 'https://'
expect refused 'file:///etc/passwd'

[ "$failed" -eq 0 ] && echo "maker address checks passed"
exit "$failed"
