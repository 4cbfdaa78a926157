// CRC-32 as ZIP uses it: bit-reflected, generator 0xEDB88320, register preset to 0xFFFFFFFF by
// the caller, final value complemented by the caller.
//
// CrcTable is one process-wide table of 256 entries, owned by this module: AllocateCrcTable
// allocates its block (CrcTableBytes: 257 cells, the last never used) and fills it
// (BuildCrcTable), unless the table exists already; running out of memory ends the process, as
// everywhere in the core. ReleaseCrcTable frees it and leaves CrcTable null. Nothing writes the
// table between the two.
// CrcByte is the one-byte step that the decryption keys also use. UpdateCrc folds a buffer into
// a register held by the caller.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sfx {

// Null until AllocateCrcTable; BuildCrcTable needs it allocated.
extern uint32_t* CrcTable;

constexpr size_t CrcTableBytes = 1028;

void AllocateCrcTable();
void ReleaseCrcTable();

// Fills CrcTable[0..255]. CrcTable[0] is 0 and CrcTable[128] is the generator. Also chooses how
// UpdateCrc folds long buffers, from what the processor runs.
void BuildCrcTable();

// Whether UpdateCrc folds 32 bytes per instruction (VPCLMULQDQ with AVX2) rather than 16: where
// the build has that code (x86-64, not the Windows stub) and BuildCrcTable found the processor
// and the system running it. Tests turn it off to run the narrower folding; it never changes a
// result.
extern bool CrcWideFolding;

// CrcTable[(register ^ byte) & 0xFF] ^ (register >> 8).
uint32_t CrcByte(uint8_t byte, uint32_t reg);

// Folds `count` bytes into `*reg`, first to last; a count of 0 or less changes nothing.
void UpdateCrc(const uint8_t* buffer, int32_t count, uint32_t* reg);

}  // namespace sfx
