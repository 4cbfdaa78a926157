// Signed installers: a signature that Authenticode appended after the stored size.
//
// Signing a Windows installer appends a certificate table to the finished file, after zero
// padding up to an 8-byte boundary, and points the PE header's security directory (entry 4 of
// the optional header's data directories) at it. The stored size still counts the file as it was
// before signing; the archive's bytes and offsets do not move.
//
// CertificateTableFollows(storedSize, fileSize) is true when the file behind ArchiveHandle is
// such a file: its PE header (read through platform.h file operations) names a non-empty
// certificate table that starts at storedSize rounded up to 8 and ends exactly at fileSize.
// Everything else is false: no PE header, a PE32 or PE32+ header too short to hold the entry, a
// table that starts elsewhere, ends before or after the end of the file (a cut or appended
// file), or a fileSize not above storedSize. Leaves ArchiveHandle positioned anywhere.
#pragma once

#include <cstdint>

namespace sfx {

bool CertificateTableFollows(uint32_t storedSize, uint32_t fileSize);

}  // namespace sfx
