// The walk over the installer's archive, with the user interface of its failures.
//
// WalkArchive(dialog, mode) runs one pass over the entries (reader.h), handing each to the
// mode's step and then running the mode's end-of-walk report; the mode's pair of procedures is
// looked up once (PassOf), and its Begin may decline to run. Before the first entry it checks the
// stored file size ("Errore nella dimensione del file. Ripetere il download.") and the seek to the
// archive ("Archivio non trovato"); either failure notes damage (outcome.h) and ends the walk with
// no report.
//
// Every entry is checked against the central directory as the walk reaches it: a disagreement
// (an entry missing, extra, moved or different, no central directory) shows "Impossibile
// leggere header", notes damage and ends the walk with no report; the catalogue pass then
// empties the entry list. A damaged archive installs nothing: the install pass declines to run
// once damage was found in this run, and it runs its steps only on an archive that a walk of
// this run has read to its end, sound. The catalogue pass, which walks first, normally is that
// walk; when it stopped early, the install pass first reads every entry without its steps.
//
// EntryName is the name as written (verdict.h: NameAsWritten with the build's rules): every
// step, list item and message sees that name. The walk refuses an entry whose name NameVerdict
// refuses (empty, begins with a NUL byte, could write outside the target folder, too long for
// the system's paths, holding a control character) with VerdictText(UnsafeName) ("Errore di
// filename in archivio."): the walk ends, no report. Every message box has caption ErrorCaption.
//
// The install pass opens the entry ledger (ledger.h) for the end record's count of entries and
// marks each entry Failed as it reaches it, before judging its name: the step then marks it made
// or kept, and a refused name is marked Refused.
//
// The step answers Continue (next entry), Stop (leave the loop; the report runs) or Abort
// (leave the walk at once, no report). Steps and the extraction read ArchiveHandle on from the
// entry's data; only the walk and the reader position it.
//
// Process-wide state of this module: SelectionIndex, whether a walk read the whole archive, and
// the reader's ArchiveOffset, ExpectedSignature and LastSeekPosition, NameRefused; ResetWalkState
// resets them all at program start, and each walk all but what earlier walks read.
#pragma once

#include <cstdint>

#include "archive/reader.h"
#include "platform/platform.h"
#include "resources/control_ids.h"
#include "sfx_config.h"
#include "support/text.h"

namespace sfx {

constexpr int32_t CompiledArchiveOffset = config::ImageSize + PayloadPrefixSize;

// The list index LB_SETSEL clears when the current entry is verified or skipped; -1 (no item)
// when a walk starts. The install pass points it at the entry's own item.
extern int32_t SelectionIndex;

// True once a walk of this run refused an entry's name (NameVerdict), or the catalogue pass the
// path of the licence's copy (catalogue.h); ResetWalkState clears it.
extern bool NameRefused;

enum class PassMode { CatalogueMode, InstallMode };
enum class StepOutcome { Continue, Stop, Abort };

// The state of one walk; it lives on WalkArchive's stack and is handed to the steps.
struct WalkContext {
  Window DialogWindow;
  Window EntryList;
  PassMode WalkMode;
  int32_t HeaderPosition;
  char* NameBuffer;          // the current entry's stored name bytes (owned by the reader)
  int32_t NameCapacity;
  Text EntryName;            // the name as written (NameAsWritten)
  int32_t EntryOrdinal;      // the entry's place in the walk, 0 for the first
  Text DestinationPath;
  Text TargetFolder;
  Text ReadyFolder;          // the folder CreateTargetFolder last found or made (ReadyFolderKept)
  // Set by the install pass when nothing was at DestinationPath when the entry was handed to a
  // worker (parallel_extract.h, DestinationAhead): the entry's file is put into place only where
  // nothing is (extract.h); otherwise ExtractEntry leaves it in HeldBack, for the pass to ask
  // about and then PlaceHeldBack or remove.
  bool PlaceUnreplacing;
  Text HeldBack;
  Text LowerFileName;
  bool EntryUnlocked;
  DirectoryEntry Listed;     // the central directory's record of the current entry
  char LicenceText[LicenceBufferSize];
};

// A pass: Begin runs once the archive has been checked and says whether the pass is to run at
// all; Step runs for each entry and Report after the loop.
struct PassProcedures {
  bool (*Begin)(WalkContext& walk);
  StepOutcome (*Step)(WalkContext& walk);
  void (*Report)(WalkContext& walk);
};

// The procedures of each mode (passes.cpp).
const PassProcedures& PassOf(PassMode mode);

void WalkArchive(Window dialog, PassMode mode);

// Sets ArchiveOffset, forms ExpectedSignature; LastSeekPosition 0, SelectionIndex -1; no
// walk has read the archive yet.
void ResetWalkState();

}  // namespace sfx
