// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The suite's mark, set before any test runs and so inherited by every process a test starts:
// nothing_left.sh looks for it once the suite has ended.
#include <cstdlib>

namespace {
const bool marked = setenv("DW_SUITE", DW_SUITE_MARK, 1) == 0;
}
