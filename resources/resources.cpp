// The program's resources: three dialog templates, the icon, the application manifest and the
// texts of the version information. The POSIX window model builds its dialogs from these tables
// and the Windows resources are generated from them, so both stubs show the same dialogs.
#include "platform/platform.h"
#include "platform/resource_types.h"
#include "resources/control_ids.h"

namespace sfx {

namespace {

constexpr uint32_t Shown = WsChild | WsVisible;

template <typename T, int N>
constexpr int CountOf(const T (&)[N]) {
  return N;
}

constexpr const char DialogFont[] = "MS Sans Serif";
constexpr int DialogFontPoints = 8;

// ---- MAINDIALOG: the installer window --------------------------------------------------------

constexpr uint32_t MainStyle = WsPopup | WsVisible | WsCaption | WsSysMenu | WsMinimizeBox | DsCenter | DsSetFont | Ds3DLook;
constexpr uint32_t EntryListStyle =
    Shown | WsBorder | WsVScroll | WsHScroll | WsTabStop | LbsNotify | LbsSort | LbsMultipleSel | LbsUseTabStops;
constexpr uint32_t LicenceStyle = Shown | WsBorder | WsVScroll | WsTabStop | EsMultiLine | EsReadOnly;
constexpr uint32_t FolderFieldStyle = Shown | WsBorder;
constexpr uint32_t LabelStyle = Shown | WsGroup | SsLeft;
constexpr uint32_t ButtonStyle = Shown | WsTabStop | BsPushButton;
constexpr uint32_t StatusStyle = Shown | WsBorder | WsTabStop | EsReadOnly;
static_assert(MainStyle == 0x90CA0844u, "MAINDIALOG style");
static_assert(EntryListStyle == 0x50B1008Bu, "entry list style");
static_assert(LicenceStyle == 0x50A10804u, "licence box style");
static_assert(FolderFieldStyle == 0x50800000u, "folder field style");
static_assert(LabelStyle == 0x50020000u, "label style");
static_assert(ButtonStyle == 0x50010000u, "push button style");
static_assert(StatusStyle == 0x50810800u, "status line style");

// The entry list lies at y 1044, below the window's 158 units: it is never seen.
constexpr ControlTemplate MainControls[] = {
    {EntryListId, ControlClass::ListBox, "", 13, 1044, 257, 77, EntryListStyle, 0},
    {LicenceTextId, ControlClass::Edit, "", 8, 68, 250, 68, LicenceStyle, 0},
    {FolderFieldId, ControlClass::Edit, "C:\\QJ", 100, 12, 157, 12, FolderFieldStyle, 0},
    {FolderLabelId, ControlClass::Static, "&Path di installazione:", 8, 16, 90, 8, LabelStyle, 0},
    {SeparatorLineId, ControlClass::Static, ".", 8, 32, 250, 8, LabelStyle, 0},
    {IdOk, ControlClass::Button, "&Installa", 143, 44, 43, 19, ButtonStyle, 0},
    {IdCancel, ControlClass::Button, "E&sci", 197, 44, 44, 19, ButtonStyle, 0},
    {AcceptanceStartId, ControlClass::Static, "Installando si accetta ", 8, 48, 90, 8, LabelStyle, 0},
    {AcceptanceEndId, ControlClass::Static, "la seguente licenza:", 8, 56, 90, 8, LabelStyle, 0},
    {StatusLineId, ControlClass::Edit, "", 1, 145, 263, 13, StatusStyle, 0},
};

constexpr DialogTemplate MainDialog = {
    "MAINDIALOG", "Installazione Ebook", 4, 17, 265, 158, MainStyle, 0,
    DialogFont, DialogFontPoints, MainControls, CountOf(MainControls),
};

// ---- FILEEXIST: the overwrite question -------------------------------------------------------

constexpr uint32_t FileExistStyle = WsPopup | WsVisible | WsCaption | WsSysMenu | DsModalFrame | DsSetFont;
constexpr uint32_t FileExistExStyle = WsExDlgModalFrame;
constexpr uint32_t YesStyle = Shown | WsTabStop | BsDefPushButton;
constexpr uint32_t NoStyle = Shown | WsTabStop | BsPushButton;
constexpr uint32_t QuestionStyle = Shown | EsCenter | EsMultiLine | EsReadOnly;
constexpr uint32_t YesToAllStyle = Shown | WsTabStop | BsAutoCheckBox;
static_assert(FileExistStyle == 0x90C800C0u, "FILEEXIST style");
static_assert(FileExistExStyle == 0x00000001u, "FILEEXIST extended style");
static_assert(YesStyle == 0x50010001u, "yes button style");
static_assert(NoStyle == 0x50010000u, "no button style");
static_assert(QuestionStyle == 0x50000805u, "question style");
static_assert(YesToAllStyle == 0x50010003u, "yes-to-all check box style");

constexpr ControlTemplate FileExistControls[] = {
    {IdOk, ControlClass::Button, "&S\xC3\xAC", 42, 39, 50, 14, YesStyle, 0},  // "&Sì"
    {IdCancel, ControlClass::Button, "&No", 100, 39, 50, 14, NoStyle, 0},
    {QuestionId, ControlClass::Edit, "", 10, 4, 177, 14, QuestionStyle, 0},
    {ForAllId, ControlClass::Button, "S\xC3\xAC a &tutti", 67, 24, 65, 12, YesToAllStyle, 0},  // "Sì a &tutti"
};

constexpr DialogTemplate FileExistDialog = {
    "FILEEXIST", "Conferma sovrascrittura di...", 13, 19, 194, 56, FileExistStyle, FileExistExStyle,
    DialogFont, DialogFontPoints, FileExistControls, CountOf(FileExistControls),
};

// ---- PASSWD: the password question; without a system menu it has no close box ---------------

constexpr uint32_t PasswordStyle = WsPopup | WsVisible | WsCaption | DsModalFrame | DsSetFont | Ds3DLook | DsCenter;
constexpr uint32_t PasswordFieldStyle = Shown | WsBorder | WsTabStop | EsPassword;
constexpr uint32_t OkStyle = Shown | WsTabStop | BsPushButton;
static_assert(PasswordStyle == 0x90C008C4u, "PASSWD style");
static_assert(PasswordFieldStyle == 0x50810020u, "password field style");
static_assert(OkStyle == 0x50010000u, "ok button style");

constexpr ControlTemplate PasswordControls[] = {
    {PasswordFieldId, ControlClass::Edit, "", 5, 2, 146, 12, PasswordFieldStyle, 0},
    {IdOk, ControlClass::Button, "&Ok", 52, 22, 54, 11, OkStyle, 0},
};

constexpr DialogTemplate PasswordDialog = {
    "PASSWD", "Inserisci Password...", 6, 15, 157, 41, PasswordStyle, 0,
    DialogFont, DialogFontPoints, PasswordControls, CountOf(PasswordControls),
};

// ---- The application manifest ----------------------------------------------------------------

// Windows Vista to Windows 10 and 11 (which share one identifier): on each the program gets its
// current behaviour, not that of a program written for an older system.
constexpr SupportedSystem SupportedSystems[] = {
    {"Windows Vista", "{e2011457-1546-43c5-a5fe-008deee3d3f0}"},
    {"Windows 7", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"},
    {"Windows 8", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"},
    {"Windows 8.1", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}"},
    {"Windows 10 and 11", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"},
};

// ---- MAINICON: a brown box with a green arrow pointing into it --------------------------------

constexpr int IconSide = 32;

// The standard 16-colour palette, 0xRRGGBB.
enum Colour : uint8_t { Black = 0, Olive = 3, Grey = 8, Green = 2, Lime = 10, Yellow = 11, White = 15 };
constexpr uint32_t StandardPalette[16] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

// The box: its front from BoxTop to the bottom row, its open top a band of two rows above.
constexpr int BoxLeft = 3, BoxRight = 28, BoxTop = 17, BoxBottom = 30;
constexpr int OpeningTop = BoxTop - 2;
// The arrow: a shaft down the middle, then a head narrowing to a point inside the box.
constexpr int ArrowCentreLeft = 15, ArrowCentreRight = 16;  // the two middle columns
constexpr int ShaftTop = 1, ShaftHalfWidth = 3, HeadTop = 9, HeadHalfWidth = 9, ArrowTip = HeadTop + HeadHalfWidth;
static_assert(ArrowTip > BoxTop && ArrowTip < BoxBottom, "the arrow points into the box");

constexpr bool InBox(int x, int y) { return x >= BoxLeft && x <= BoxRight && y >= OpeningTop && y <= BoxBottom; }

constexpr bool InArrow(int x, int y) {
  if (y >= ShaftTop && y < HeadTop) return x >= ArrowCentreLeft - ShaftHalfWidth + 1 && x <= ArrowCentreRight + ShaftHalfWidth - 1;
  if (y >= HeadTop && y <= ArrowTip) {
    const int half = HeadHalfWidth - (y - HeadTop);
    return x >= ArrowCentreLeft - half + 1 && x <= ArrowCentreRight + half - 1;
  }
  return false;
}

// An edge pixel of a shape: inside it, with a 4-neighbour outside.
template <typename Shape>
constexpr bool OnEdge(Shape inside, int x, int y) {
  return inside(x, y) && (!inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1));
}

constexpr uint8_t BoxColour(int x, int y) {
  if (OnEdge(InBox, x, y) || y == BoxTop) return Black;
  if (y < BoxTop) return Grey;  // the inside of the box, seen through the opening
  if (y == BoxTop + 1 || x == BoxLeft + 1) return Yellow;  // light falling on the front
  return Olive;
}

constexpr IconImage DrawIcon() {
  IconImage icon = {};
  icon.name = "MAINICON";
  icon.language = 1040;  // Italian (Italy)
  for (int i = 0; i < 16; ++i) icon.palette[i] = StandardPalette[i];
  for (int y = 0; y < IconSide; ++y) {
    for (int x = 0; x < IconSide; ++x) {
      uint8_t colour = Black;
      bool opaque = true;
      if (InArrow(x, y)) {
        colour = OnEdge(InArrow, x, y) ? Green : (x == ArrowCentreLeft - 1 ? White : Lime);
      } else if (InBox(x, y)) {
        colour = BoxColour(x, y);
      } else {
        opaque = false;
      }
      icon.pixels[y][x] = colour;
      icon.transparent[y][x] = opaque ? 0 : 1;
    }
  }
  return icon;
}

bool SameIgnoringAsciiCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + ('a' - 'A'));
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + ('a' - 'A'));
    if (x != y) return false;
    if (x == '\0') return true;
  }
}

}  // namespace

const DialogTemplate* const ProgramDialogs[] = {&MainDialog, &PasswordDialog, &FileExistDialog};

// Themed controls (version 6); the rights of whoever starts it, never a request for more; sharp
// text at any DPI: the dialogs are laid out in dialog units and scale with the font, per monitor
// where the system can (PerMonitorV2), for the whole system otherwise.
const ApplicationManifest ProgramManifest = {
    "sfxkit.installer", "asInvoker", "6.0.0.0", "true", "PerMonitorV2, System",
    SupportedSystems, CountOf(SupportedSystems),
};

const VersionInformation ProgramVersionInformation = {
    1040,  // Italian (Italy), the language of every text the program shows
    "sfxkit",
    "Installazione Ebook",
    "Copyright (C) the sfxkit developers",
};
const int ProgramDialogCount = CountOf(ProgramDialogs);
constexpr IconImage ProgramIcon = DrawIcon();

const DialogTemplate* FindDialogTemplate(const char* name) {
  if (!name) return nullptr;
  for (const DialogTemplate* dialog : ProgramDialogs) {
    if (SameIgnoringAsciiCase(dialog->name, name)) return dialog;
  }
  return nullptr;
}

}  // namespace sfx
