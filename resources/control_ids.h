// Control identifiers of the three dialogs, written once. The templates (resources.cpp) give the
// controls these identifiers; the dialog procedures and the archive passes address the controls
// by them. Buttons 1 and 2 of every dialog are the dialog manager's IdOk and IdCancel
// (platform.h): Enter and Esc press them. An identifier is unique within its dialog only.
//
// This header depends on nothing, so every layer may include it.
#pragma once

namespace sfx {

// MAINDIALOG, the installer window.
constexpr int FolderLabelId = 100;       // "&Path di installazione:"
constexpr int FolderFieldId = 101;       // the install folder
constexpr int AcceptanceStartId = 130;   // "Installando si accetta "
constexpr int AcceptanceEndId = 131;     // "la seguente licenza:"
constexpr int SeparatorLineId = 132;     // "."; no code refers to it
constexpr int EntryListId = 301;         // one item per entry, below the visible area
constexpr int StatusLineId = 601;
constexpr int LicenceTextId = 701;

// FILEEXIST, the overwrite question.
constexpr int QuestionId = 101;
constexpr int ForAllId = 401;            // "Sì a &tutti"

// PASSWD, the password question.
constexpr int PasswordFieldId = 101;

}  // namespace sfx
