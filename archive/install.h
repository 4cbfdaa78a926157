// The install pass (the second walk of a run).
//
// InstallStep, for each entry in archive order:
//   1. Points SelectionIndex at the entry's own list item: the first item still selected whose
//      text equals the name exactly (-1 when none is left, and then no item is cleared).
//   2. A folder entry (IsFolderEntry) gets its folder and parents created below the install
//      folder, its item cleared, and Continue; nothing else below applies to it.
//   3. Password: an encrypted entry's 12-byte encryption header is read and tested with the
//      kept Password, then with up to three passwords typed into the PASSWD dialog (each typed
//      one replaces Password). EntryUnlocked tells the result; false answers Stop.
//   4. Destination: the install folder, the native separator and the name with '/' and '\'
//      made native (with TemplatesLayout, ApplyTemplatesRule first).
//   5. Launch rules: (a) when the file name equals AutorunCommand ignoring A-Z case, the
//      command becomes LaunchPath(folder + "/" + file name) + " /INIT"; (b) when the command is
//      still empty and IsLauncherName holds, it becomes LaunchPath(destination) + " /INIT".
//   6. Missing folders are created (CreateTargetFolder; Stop when that fails). An existing file
//      is overwritten with TemplatesLayout, else by OverwriteMode: skipped for SkipAll, asked
//      about with the FileExist dialog for AskEach (the answer 0 skips). A skipped entry has its
//      item cleared and answers Continue.
//   7. ExtractEntry; false answers Abort.
//
// InstallReport: when the last entry handled was unlocked and some list item is still selected,
// shows "Errore CRC" (caption ErrorCaption) and puts the same text in the status line.
#pragma once

#include "archive/walk.h"

namespace sfx {

StepOutcome InstallStep(WalkContext& walk);
void InstallReport(WalkContext& walk);

// The templates rule. Cuts `entryName` (native separators) to the path from the folder whose
// name holds "templates" (any case), or to its file name when there is none (then returns the
// empty text). Returns the destination three folder levels above InstallPath, or the empty
// text when the entry goes below the install folder after all (no "templates", or an install
// folder holding "qj" + separator + "zant3").
Text ApplyTemplatesRule(Text& entryName);

// Rule (b): a lowered file name that starts with "zant", has no 'r' as its sixth character
// and ends in ".exe".
bool IsLauncherName(const Text& lowerFileName);

// `path` as a command line's program: a relative path is taken from the current folder (the
// command runs with the install folder as its current folder), and a path holding a blank is
// put in double quotes.
Text LaunchPath(const Text& path);

// The index of the first selected item of `list` whose text equals `name` exactly, or -1.
int32_t FindEntryItem(Window list, const Text& name);

}  // namespace sfx
