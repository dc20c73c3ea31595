#!/bin/sh
# Starts the self-contained Zarnok from the folder this launcher sits in,
# wherever that folder was unpacked and whatever the working directory.
here=$(dirname "$(readlink -f "$0")")
exec "$here/bin/zarnok" "$@"
