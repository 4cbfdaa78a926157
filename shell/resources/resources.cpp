// The program's resources: three dialog templates and the icon. The POSIX window model builds
// its dialogs from these tables and the Windows resource script is generated from them, so
// both stubs show the same dialogs.
#include "platform/resource_types.h"

namespace sfx {

namespace {

// Win32 window style bits.
constexpr uint32_t WsPopup = 0x80000000u;
constexpr uint32_t WsChild = 0x40000000u;
constexpr uint32_t WsVisible = 0x10000000u;
constexpr uint32_t WsCaption = 0x00C00000u;
constexpr uint32_t WsBorder = 0x00800000u;
constexpr uint32_t WsVScroll = 0x00200000u;
constexpr uint32_t WsHScroll = 0x00100000u;
constexpr uint32_t WsSysMenu = 0x00080000u;
constexpr uint32_t WsGroup = 0x00020000u;
constexpr uint32_t WsMinimizeBox = 0x00020000u;  // the same bit as WsGroup; a top window's meaning
constexpr uint32_t WsTabStop = 0x00010000u;
constexpr uint32_t WsExDlgModalFrame = 0x00000001u;

// Dialog style bits.
constexpr uint32_t Ds3DLook = 0x0004u;
constexpr uint32_t DsSetFont = 0x0040u;
constexpr uint32_t DsModalFrame = 0x0080u;
constexpr uint32_t DsCenter = 0x0800u;

// Control style bits, by class.
constexpr uint32_t SsLeft = 0x0000u;
constexpr uint32_t BsPushButton = 0x0000u;
constexpr uint32_t BsDefPushButton = 0x0001u;
constexpr uint32_t BsAutoCheckBox = 0x0003u;
constexpr uint32_t EsCenter = 0x0001u;
constexpr uint32_t EsMultiLine = 0x0004u;
constexpr uint32_t EsPassword = 0x0020u;
constexpr uint32_t EsReadOnly = 0x0800u;
constexpr uint32_t LbsNotify = 0x0001u;
constexpr uint32_t LbsSort = 0x0002u;
constexpr uint32_t LbsMultipleSel = 0x0008u;
constexpr uint32_t LbsUseTabStops = 0x0080u;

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
    {301, ControlClass::ListBox, "", 13, 1044, 257, 77, EntryListStyle, 0},
    {701, ControlClass::Edit, "", 8, 68, 250, 68, LicenceStyle, 0},
    {101, ControlClass::Edit, "C:\\QJ", 100, 12, 157, 12, FolderFieldStyle, 0},
    {100, ControlClass::Static, "&Path di installazione:", 8, 16, 90, 8, LabelStyle, 0},
    {132, ControlClass::Static, ".", 8, 32, 250, 8, LabelStyle, 0},
    {1, ControlClass::Button, "&Installa", 143, 44, 43, 19, ButtonStyle, 0},
    {2, ControlClass::Button, "E&sci", 197, 44, 44, 19, ButtonStyle, 0},
    {130, ControlClass::Static, "Installando si accetta ", 8, 48, 90, 8, LabelStyle, 0},
    {131, ControlClass::Static, "la seguente licenza:", 8, 56, 90, 8, LabelStyle, 0},
    {601, ControlClass::Edit, "", 1, 145, 263, 13, StatusStyle, 0},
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
    {1, ControlClass::Button, "&S\xC3\xAC", 42, 39, 50, 14, YesStyle, 0},  // "&Sì"
    {2, ControlClass::Button, "&No", 100, 39, 50, 14, NoStyle, 0},
    {101, ControlClass::Edit, "", 10, 4, 177, 14, QuestionStyle, 0},
    {401, ControlClass::Button, "S\xC3\xAC a &tutti", 67, 24, 65, 12, YesToAllStyle, 0},  // "Sì a &tutti"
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
    {101, ControlClass::Edit, "", 5, 2, 146, 12, PasswordFieldStyle, 0},
    {1, ControlClass::Button, "&Ok", 52, 22, 54, 11, OkStyle, 0},
};

constexpr DialogTemplate PasswordDialog = {
    "PASSWD", "Inserisci Password...", 6, 15, 157, 41, PasswordStyle, 0,
    DialogFont, DialogFontPoints, PasswordControls, CountOf(PasswordControls),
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
