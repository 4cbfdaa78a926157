/*
 * Runs one pass over the archive: reset the reader's state, check the size and the seek, let the
 * pass's Begin decline, then hand each entry to its Step and finish with its Report. The entry
 * loop returns whether that report is due, so damage, a refused name or an aborting step ends the
 * pass silently after its message. ArchiveReadWhole outlives a walk, which lets an install rely on
 * the reading the catalogue pass already did.
 */
#include "archive/walk.h"

#include "archive/ledger.h"
#include "archive/listed_items.h"
#include "archive/outcome.h"
#include "archive/verdict.h"
#include "support/text.h"
#include "resources/uLOCsfx.h"

namespace sfx {

int32_t SelectionIndex = -1;

namespace {

// True once a walk of this run read every entry to the archive's end and found it sound.
bool ArchiveReadWhole = false;

void ShowError(const char* text) { MessageBoxA(nullptr, text, ErrorCaption, MbOk); }

void ShowDamage() {
  ShowError("Impossibile leggere header");
  NoteDamage();
}

// Reads every entry without running a step; false when the archive is damaged.
bool ArchiveIsSound() {
  ArchiveEntries entries;
  bool sound = OpenArchiveEntries(&entries);
  EntryRead read = EntryRead::Entry;
  // After a failed open nothing is read and `sound` alone makes the result false; otherwise the
  // loop leaves on End or Damaged, and only End counts as sound.
  while (sound && (read = NextArchiveEntry(&entries)) == EntryRead::Entry) {
  }
  CloseArchiveEntries(&entries);
  return sound && read == EntryRead::End;
}

// The loop over the entries; false when the walk is to end without its report.
bool WalkEntries(WalkContext& walk, const PassProcedures& pass) {
  ArchiveEntries entries;
  if (!OpenArchiveEntries(&entries)) {
    CloseArchiveEntries(&entries);
    ShowDamage();
    return false;
  }
  if (walk.WalkMode == PassMode::InstallMode) OpenLedger(static_cast<uint16_t>(entries.EntryCount));
  bool report = true;
  for (;;) {
    const EntryRead read = NextArchiveEntry(&entries);
    if (read == EntryRead::End) {
      // Set only here, so a walk that stopped, aborted or met a refused name does not vouch for
      // the entries it never reached.
      ArchiveReadWhole = true;
      if (walk.WalkMode == PassMode::CatalogueMode) SettleListedItems();
      break;
    }
    if (read == EntryRead::Damaged) {
      // A damaged archive lists nothing, however far its walk got.
      if (walk.WalkMode == PassMode::CatalogueMode) SendMessageA(walk.EntryList, LbResetContent, 0, 0);
      ShowDamage();
      report = false;
      break;
    }
    walk.HeaderPosition = static_cast<int32_t>(entries.Base + entries.Listed.LocalOffset);
    walk.NameBuffer = entries.Name;
    walk.NameCapacity = entries.NameCapacity;
    walk.EntryName =
        NameAsWritten(entries.Name, static_cast<uint16_t>(entries.NameLength), entries.Listed.Flags, StubNameRules);
    // EntriesRead already counts the current entry: 1 at the first gives ordinal 0.
    walk.EntryOrdinal = static_cast<int32_t>(entries.EntriesRead) - 1;
    walk.Listed = entries.Listed;
    // Failed until the step marks it made or kept.
    if (walk.WalkMode == PassMode::InstallMode) MarkEntry(walk.EntryOrdinal, {EntryFate::Failed, Verdict::Accepted});
    const Verdict name = NameVerdict(walk.EntryName, StubNameRules);
    if (name != Verdict::Accepted) {
      ShowError(VerdictText(name));
      if (walk.WalkMode == PassMode::InstallMode) {
        MarkReason(walk.EntryOrdinal, {EntryFate::Refused, name});
        NoteRefusedEntry(walk.EntryName, VerdictText(name));
      }
      report = false;
      break;
    }
    const StepOutcome outcome = pass.Step(walk);
    if (outcome == StepOutcome::Abort) report = false;
    // Stop and Abort both leave the loop, but Stop keeps `report` true.
    if (outcome != StepOutcome::Continue) break;
  }
  CloseArchiveEntries(&entries);
  // The name bytes belong to the reader's state, which ends with this function; Report, which runs
  // next, must not find a pointer to them.
  walk.NameBuffer = nullptr;
  return report;
}

}  // namespace

namespace {

// Leaves ArchiveReadWhole and the listed items alone, because an install walk starts here too and
// needs what the catalogue walk left behind.
void StartWalk() {
  ArchiveOffset = CompiledArchiveOffset;
  FormSignature();
  LastSeekPosition = 0;
  SelectionIndex = -1;
}

}  // namespace

void ResetWalkState() {
  StartWalk();
  ArchiveReadWhole = false;
  ResetListedItems();
}

void WalkArchive(Window dialog, PassMode mode) {
  StartWalk();
  WalkContext walk{};
  walk.DialogWindow = dialog;
  walk.WalkMode = mode;
  walk.EntryUnlocked = false;

  if (!StoredSizeMatches()) {
    ShowError("Errore nella dimensione del file. Ripetere il download.");
    NoteDamage();
    return;
  }
  SeekArchive(ArchiveOffset);
  if (LastSeekPosition == -1) {
    ShowError("Archivio non trovato");
    NoteDamage();
    return;
  }
  const PassProcedures& pass = PassOf(mode);
  if (mode == PassMode::CatalogueMode) ResetListedItems();
  walk.EntryList = GetDlgItem(dialog, EntryListId);
  if (!pass.Begin(walk)) return;
  // Steps write files, so damage must be found before the first one runs. The extra reading comes
  // after Begin, so a pass that declines does not pay for it, and it closes its own entries before
  // WalkEntries opens them again from the start.
  if (mode == PassMode::InstallMode && !ArchiveReadWhole && !ArchiveIsSound()) {
    ShowDamage();
    return;
  }
  if (WalkEntries(walk, pass)) pass.Report(walk);
}

}  // namespace sfx
