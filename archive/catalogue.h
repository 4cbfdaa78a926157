// The catalogue pass (the first walk of a run) and CreateTargetFolder.
//
// CatalogueBegin empties the entry list. CatalogueStep lists the entry's name as the install
// writes it (walk.EntryName: verdict.h, NameAsWritten) in the entry list, and notes an
// encrypted entry that is no folder (EncryptedFileListed). The first licence entry
// (IsLicenceName) that is not encrypted is extracted into the temporary folder, keeping its
// folders, and shown (licence.h); then LicenceShown is set and later licence entries are only
// listed. An encrypted licence entry is listed and nothing more, and so is every licence when the
// temporary folder cannot be found or the licence's folder cannot be created. Where the build
// follows the Windows rules (config::WindowsNames), a licence whose copy's path Windows could
// not create (FitsWindowsPathLimit) is refused as an unsafe name before anything is written: the
// step shows "Errore di filename in archivio." (caption ErrorCaption), sets NameRefused and
// answers Abort. The
// step answers Abort too when ExtractEntry returns false, else Continue.
// InstallPath is left holding the temporary folder.
//
// CatalogueReport shows "Impossibile leggere header" (caption ErrorCaption) and notes damage
// (outcome.h) when the list is empty: the archive holds nothing to install.
//
// CreateTargetFolder sets TargetFolder to the folder of DestinationPath and creates it with its
// parents; when it still does not exist it shows the folder as text with the caption
// "Errore nel cambio directory" and returns false. Both passes use it. Where
// config::ReadyFolderKept, the folder it last found or made answers for the entries after it in
// the same walk without another look (walk.ReadyFolder).
#pragma once

#include "archive/walk.h"

namespace sfx {

bool CatalogueBegin(WalkContext& walk);
StepOutcome CatalogueStep(WalkContext& walk);
void CatalogueReport(WalkContext& walk);
bool CreateTargetFolder(WalkContext& walk);

// True when `path` is a folder: a search of its entries finds one ("." at least). A file of
// that name exists but is no folder.
bool IsFolder(const Text& path);

// Notes the failure to make `folder` (outcome.h): "<folder>: non è una cartella" when something
// else stands there, else the folder and `error`, the system's reason.
void NoteNoFolder(const Text& folder, uint32_t error);

// True when the first seven characters of the name's file-name part, A to Z lowered, are
// "!!licen".
bool IsLicenceName(const Text& entryName);

// InstallPath less one trailing separator, the native separator, then `entryName` with every
// '/' and '\' made the native separator.
Text PathBelowInstallPath(const Text& entryName);

}  // namespace sfx
