// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// The vector instruction sets the raster kernels come in, and the processor's, asked once a
// process: every kernel gives the scalar bytes, so the choice changes speed, never a pixel.
#pragma once

namespace dw {

// In order of width: a later one runs wherever the processor has it.
enum class InstructionSet { Scalar, Sse2, Avx2, Avx512 };

// The widest this processor runs: AVX-512 (F and BW), else AVX2, else SSE2 (every x86-64).
InstructionSet processor_instruction_set();
bool cpu_has_avx2();
bool cpu_has_avx512();

}  // namespace dw
