#!/bin/sh
# The package's strip: what Debian's own packaging does to a program, no symbols and no
# compiler notes.
exec strip --remove-section=.comment --remove-section=.note --strip-unneeded "$@"
