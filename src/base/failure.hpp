// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The program's one error type: a failure with a one-line message for the user, which ends the
// run with that message and a non-zero status.
#pragma once

#include <stdexcept>

namespace dw {

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace dw
