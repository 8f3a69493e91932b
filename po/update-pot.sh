#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 Brackenlow
# Writes the template translators start from (po/duskwarden.pot, or the file given) from the
# strings the settings window marks for translation, in the files po/POTFILES names.
set -eu
out=$(realpath -m "${1:-$(dirname "$0")/duskwarden.pot}")
cd "$(dirname "$0")/.."
xgettext --from-code=UTF-8 --language=C++ --keyword=_ --keyword=N_ --keyword=ngettext:1,2 \
    --add-comments=Translators --package-name=duskwarden --msgid-bugs-address=brackenlow@example.org \
    --files-from=po/POTFILES --output="$out.tmp"
# xgettext's placeholder title, copyright and author lines give way to the project's own.
{
    printf '%s\n' "# The strings of Duskwarden's settings window, for translators." \
        "# SPDX-License-Identifier: MIT" "# SPDX-FileCopyrightText: 2026 Brackenlow"
    sed '1,4d' "$out.tmp"
} > "$out"
rm -f "$out.tmp"
