// The install pass (the second walk of a run) and the start of the installed program.
//
// RunInstallPass walks the archive with InstallStep and InstallReport, with writes confined
// below InstallPath (ConfineWritesBelow) for the length of the walk. Where the stub takes options
// (config::CommandLineOptions) it first asks which questions nobody can answer in this run
// (QuestionsNobodyAnswers) and, before anything is written, refuses an install that would ask
// one: with no password to be had, an archive whose catalogue listed an encrypted file
// ("programma di installazione cifrato: " and the platform's advice; noted as unanswered,
// status 4); with no answer to the overwrite question, an install whose entry list names files
// that exist already where they would go ("file già presenti: ", the first three paths, how many
// more, "; " and the advice; status 2; the templates layout asks nothing and is not checked). Every
// entry is written at most once, below InstallPath with its own folders (or by the templates rule
// with TemplatesLayout); nothing is written outside InstallPath through a name, because the walk
// refuses unsafe names before the step sees them.
//
// InstallStep, per entry. Outcomes and what the user sees:
//   - a method other than stored or deflated, or strong encryption (flags bit 6): checked
//     before any file or folder is made and before a password is asked; "Tipo di compressione
//     sconosciuto" (caption ErrorCaption), Abort, nothing left behind;
//   - an encrypted entry that neither the kept Password nor three typed passwords unlock
//     (each typed one replaces Password, TakeTypedPassword; before asking again the pass
//     tells the platform how many tries remain, NotePasswordRefused): Stop, nothing shown at
//     once;
//   - a folder that cannot be made (CreateTargetFolder shows it): Stop;
//   - an existing file skipped (SkipAll, or No to the FileExist question, which is about
//     OverwriteName, the file's name; the platform is told its path below the install folder,
//     NoteQuestionSubject): Continue, and the entry counts as done. Whether the file exists is
//     what the pass found when it handed the entry to a worker (parallel_extract.h:
//     DestinationAhead), else looked for now; once files are overwritten unasked
//     (OverwritesUnasked) it is not looked for on POSIX. A file another program puts there
//     after it was found absent is met when the entry's file would replace it: the question is
//     asked then, after the status line (extract.h);
//   - an entry recorded as a symbolic link (IsSymbolicLinkEntry), where the build makes links
//     (config::SymbolicLinks): its target is decoded into memory and judged first
//     (verdict.h: DecodeLinkTarget, as --check and mksfx judge it); a target that would lead
//     outside the install folder shows "Errore di filename in archivio." (caption ErrorCaption)
//     and answers Abort with nothing made; a CRC failure counts the entry as failed; otherwise the
//     link is made (CreateSymbolicLinkA) after the folder and overwrite steps a file takes,
//     "Impossibile aprire..." when it cannot be. No launch rule names a link. Elsewhere the target
//     is written as the file's content;
//   - ExtractEntry false: Abort; otherwise Continue.
// Beside each list box message the pass marks the entry's fate in the entry ledger (ledger.h):
// the list item of an entry made or kept (SelectionIndex, the first still-selected item of
// exactly its name) is cleared, and the entry is marked Verified or Skipped; an entry refused,
// not unlocked, not written or failing its check is marked so, with why. Whether an entry was
// verified, and what the report says, is read from the ledger, never from the list.
// A folder that cannot be made, or a folder entry where a file of that name stands, is a
// failure named by its path and the system's reason (outcome.h); so is every other failure of
// a step (a refused entry and why, a wrong password, an entry that failed its check).
// Every Stop and Abort, and every entry that was written but not verified, is noted as an
// install failure (outcome.h); so is a walk that ends without its report (unsafe name,
// damaged archive).
//
// InstallReport shows "Errore CRC" (caption ErrorCaption, and the same text in the status
// line) when the ledger holds a failure: after a password stop, when an entry handled before
// the stop failed; otherwise, when the last entry handled was unlocked and an entry was neither
// made nor kept (entries never reached after a Stop count as failed).
//
// Where the build follows the Windows rules (config::WindowsNames), the pass first refuses, as an
// unsafe name ("Errore di filename in archivio.", noted as a refused entry) and before anything
// is written, an install of an archive whose catalogue refused a name (NameRefused), or whose
// entry list holds a name that Windows could not create below InstallPath (FitsWindowsPathLimit).
//
// The install pass ends the workers that decoded its entries ahead (parallel_extract.h) once
// its walk is over.
//
// Launch rules (verdict.h), applied to each file entry before it is written: (a) when
// CommandNamesFile holds for its file name, the command becomes LaunchPath(folder + the native
// separator + file name) + LaunchArgument; (b) when the command is still empty and IsLauncherName
// holds, it becomes LaunchPath(destination) + LaunchArgument. The first rule to name a file wins.
//
// StartAutorunCommand runs after the pass when AutorunCommand is not empty, and starts nothing
// unless the pass and everything before it succeeded (InstallSucceededSoFar). A command whose
// program lies inside the install folder (named by a rule, or a licence command whose program
// has a relative folder, lies below InstallPath, or is a bare name of a file there; where
// system commands are searched for (config::SystemCommandSearch), a bare name only when an entry
// of the archive is destined for it, and a rooted program only below the install folder as
// IsSameFile compares it, any other not being started) is started
// only when the last write of this run to that file (the destinations and the program compared
// as IsSameFile compares them: one separator, no "." components, names as the system compares
// them) placed it verified, through StartInstalledProgram, which
// checks that the install folder, each folder down to the program and the program itself are
// the user's alone, and starts the file it checked. A licence command's relative program is
// the entry LaunchProgramOf names; one whose ".." leads out of the install folder is not
// started. Any other licence command (a system
// program with arguments) is started as it is; when its program is a bare name, which is looked
// for in the install folder first, the install folder must be private too. Every launch that
// is skipped or fails is noted with its reason (NoteLaunchNotice). EndInstallPass, after it,
// ends the confinement of writes the pass began.
//
// Process-wide state of this module (the launch program and whether it was verified, the
// failures of the pass), reset by ResetInstallState and when a pass begins.
#pragma once

#include "archive/walk.h"

namespace sfx {

StepOutcome InstallStep(WalkContext& walk);
void InstallReport(WalkContext& walk);

void RunInstallPass(Window dialog);
void StartAutorunCommand();
void EndInstallPass();
void ResetInstallState();

// Whether a file that exists where an entry goes is overwritten without a question (the
// templates layout, --overwrite all, or "Sì a tutti" answered): then whether it exists changes
// nothing in the pass but whether the entry's folder is looked for.
bool OverwritesUnasked();

// The destination of an entry whose name as written is `entryName`: the name with native
// separators (ToBackslashes; `entryName` becomes that, cut by the templates rule with
// TemplatesLayout) below InstallPath, or where the templates rule puts it.
Text DestinationOf(Text& entryName);

// The templates rule. Cuts `entryName` (native separators) to the path from the folder whose
// name holds "templates" (any case), or to its file name when there is none (then returns the
// empty text). Returns the destination three folder levels above InstallPath, or the empty
// text when the entry goes below the install folder after all (no "templates", or an install
// folder holding "qj" + separator + "zant3").
Text ApplyTemplatesRule(Text& entryName);

// `path` as a command line's program: a relative path is taken from the current folder (the
// command runs with the install folder as its current folder), and a path holding a blank is
// put in double quotes.
Text LaunchPath(const Text& path);

// The entry's item in `list`: `listedItem` (the item the catalogue gave this entry,
// listed_items.h, or -1) when it is selected and its text equals `name` exactly; otherwise the
// index of the first selected item whose text equals `name` exactly, or -1.
int32_t FindEntryItem(Window list, const Text& name, int32_t listedItem);

}  // namespace sfx
