// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
#include "raster/instruction_set.hpp"

namespace dw {

// Asks the CPU through compiler builtins on the first call and keeps the answer in a
// function-local static, whose initialisation C++ makes thread-safe; the two predicates below only
// compare against it.
InstructionSet processor_instruction_set() {
    static const InstructionSet isa = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) return InstructionSet::Avx512;
        if (__builtin_cpu_supports("avx2")) return InstructionSet::Avx2;
        return InstructionSet::Sse2;
    }();
    return isa;
}

// Leans on the enumerator order, so Avx512 answers true here too.
bool cpu_has_avx2() { return processor_instruction_set() >= InstructionSet::Avx2; }
bool cpu_has_avx512() { return processor_instruction_set() == InstructionSet::Avx512; }

}  // namespace dw
