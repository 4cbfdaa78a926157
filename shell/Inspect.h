// What the stub does in place of its dialogs when the user asked for a listing or a check
// (RequestedRunMode, platform.h). Both read the archive of ArchiveHandle through
// archive/reader.h and judge each entry with the install pass's own verdicts (archive/verdict.h),
// on the name as the install writes it (NameAsWritten). They write their report with WriteReportLine and what went wrong
// (a damaged image or archive, an entry that failed) with WriteReportProblem. Neither writes a
// file. Both need ArchiveHandle open and CrcTable built; both leave ArchiveHandle open.
//
// ListArchive, in RequestedListFormat's Table: a heading, then one line per entry in archive
// order: its size, its packed size, a '*' when it is encrypted, and its name, followed by
// "  (rifiutato)" for an entry RefusalOf refuses. Then the program the install would start
// ("Programma avviato: <command>" or "Nessun programma avviato."), worked out by the install
// pass's launch rules: the licence's 'a' directive, completed by the entry it names, or else the
// first launcher entry. Nothing is started when an entry is refused, nor for a relative program
// that leaves the install folder or that no entry writes (a bare name excepted, which may be
// found on PATH). An encrypted licence is not read. Last the count of entries and
// their total size. In Fields and NulFields: one record per entry and nothing else (size,
// packed size, "stored", "deflated" or "method-<n>", the CRC-32 as 8 lowercase hex digits, the
// name; WriteReportRecord). Returns ExitStatus::Installed (0), or Damaged (3) when the image or
// archive is damaged, with a problem line saying so.
//
// CheckArchive: decodes every file entry into nothing and verifies its CRC-32, one line each:
// "OK <name>" as a report line, or "ERRORE <name>: <VerdictText>" (unsafe name, unknown method,
// a link leading out of the install folder, a password needed, a wrong password, CRC) as a
// problem line. A folder entry is not decoded, as the install does not read it; an entry the
// install makes into a link (IsLinkEntry) has its target decoded and judged as the install
// judges it (DecodeLinkTarget). An encrypted entry is tried with the kept Password, then once
// with what the PASSWD dialog returns (InstallDialogs.Passwd; each answer replaces Password);
// when that is empty too, the entry needs a password. Each entry's verdict is marked in the
// entry ledger (ledger.h: Verified, Refused or Failed), and the last report line and the result
// are read from it: "<verified> voci verificate, <refused and failed> con errori". Returns
// Installed (0) when every entry was verified, InstallFailed (2) when one was not, Damaged (3)
// when the image or archive is damaged (entries before the damage are reported).
#pragma once

namespace sfx {

int ListArchive();
int CheckArchive();

}  // namespace sfx
