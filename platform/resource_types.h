// The shape of the program's resources: dialog templates, the icon, the application manifest
// and the version information.
//
// resources/resources.cpp defines the one set of resources. The POSIX backend builds its
// dialogs from these tables; the Windows resource script, manifest and icon are generated from
// the same tables (platform/win32/make_resources.cpp), so both stubs show the same dialogs.
// Positions and sizes are dialog units; texts are UTF-8 (the Windows script carries them as
// UTF-16). This header depends on nothing but <cstdint>.
#pragma once

#include <cstdint>

namespace sfx {

// Style bits of dialogs and controls, with their Win32 values: the one place they are written.
// A control's style holds window bits (Ws*) and the bits of its class (Bs*, Es*, Lbs*, Ss*); a
// dialog's style holds window bits and dialog bits (Ds*). A class's bits share the low word, so
// they are read only together with the class.
constexpr uint32_t WsPopup = 0x80000000u;
constexpr uint32_t WsChild = 0x40000000u;
constexpr uint32_t WsVisible = 0x10000000u;
constexpr uint32_t WsCaption = 0x00C00000u;
constexpr uint32_t WsBorder = 0x00800000u;
constexpr uint32_t WsVScroll = 0x00200000u;
constexpr uint32_t WsHScroll = 0x00100000u;
constexpr uint32_t WsSysMenu = 0x00080000u;      // a dialog with it has a close box
constexpr uint32_t WsGroup = 0x00020000u;
constexpr uint32_t WsMinimizeBox = 0x00020000u;  // WsGroup's bit, as a top window reads it
constexpr uint32_t WsTabStop = 0x00010000u;
constexpr uint32_t WsExDlgModalFrame = 0x00000001u;

constexpr uint32_t Ds3DLook = 0x0004u;
constexpr uint32_t DsSetFont = 0x0040u;
constexpr uint32_t DsModalFrame = 0x0080u;
constexpr uint32_t DsCenter = 0x0800u;

constexpr uint32_t SsLeft = 0x0000u;
constexpr uint32_t BsTypeMask = 0x000Fu;  // a button's kind: the bits below, compared whole
constexpr uint32_t BsPushButton = 0x0000u;
constexpr uint32_t BsDefPushButton = 0x0001u;
constexpr uint32_t BsCheckBox = 0x0002u;
constexpr uint32_t BsAutoCheckBox = 0x0003u;
constexpr uint32_t EsCenter = 0x0001u;
constexpr uint32_t EsMultiLine = 0x0004u;
constexpr uint32_t EsPassword = 0x0020u;
constexpr uint32_t EsReadOnly = 0x0800u;
constexpr uint32_t LbsNotify = 0x0001u;
constexpr uint32_t LbsSort = 0x0002u;
constexpr uint32_t LbsMultipleSel = 0x0008u;
constexpr uint32_t LbsUseTabStops = 0x0080u;

enum class ControlClass { Button, Edit, Static, ListBox };

// One control, in template order (which is also the tab order).
struct ControlTemplate {
  int id;               // resources/control_ids.h
  ControlClass controlClass;
  const char* text;     // "" when the template has none
  int x, y, cx, cy;
  uint32_t style;       // Ws* bits and the bits of controlClass
  uint32_t exStyle;     // WsEx* bits
};

struct DialogTemplate {
  const char* name;  // "MAINDIALOG", "PASSWD", "FILEEXIST"; looked up without regard to case
  const char* caption;
  int x, y, cx, cy;
  uint32_t style;    // Ws* and Ds* bits
  uint32_t exStyle;  // WsEx* bits
  const char* fontName;
  int fontPointSize;
  const ControlTemplate* controls;
  int controlCount;
};

// A 32 by 32, 16-colour icon: a palette of 16 RGB colours and one palette index per pixel,
// top row first, plus an AND mask bit per pixel (1 = transparent), top row first.
struct IconImage {
  const char* name;  // "MAINICON"
  uint16_t language; // 1040, Italian (Italy)
  uint32_t palette[16];
  uint8_t pixels[32][32];
  uint8_t transparent[32][32];
};

// One Windows version the program declares it was written for: Windows then gives it that
// version's behaviour instead of an older one's.
struct SupportedSystem {
  const char* name;  // for the reader of the manifest, e.g. "Windows 7"
  const char* id;    // the compatibility GUID, with its braces
};

// What the program tells Windows about itself in its application manifest (resource 1 of type
// RT_MANIFEST). Every text goes into the manifest as it stands.
struct ApplicationManifest {
  const char* identityName;           // the program's assembly name; its version is the build's
  const char* executionLevel;         // the rights it asks for
  const char* commonControlsVersion;  // the version of the common controls (and their themes)
  const char* dpiAware;               // DPI awareness for systems before Windows 10 1607
  const char* dpiAwareness;           // from Windows 10 1607: the first value the system knows
  const SupportedSystem* systems;
  int systemCount;
};

// The texts of the VERSIONINFO resource; the version numbers come from the build.
struct VersionInformation {
  uint16_t language;  // of the texts, and the translation the resource names
  const char* productName;
  const char* fileDescription;
  const char* copyright;
};

// Defined in resources/resources.cpp.
extern const DialogTemplate* const ProgramDialogs[];
extern const int ProgramDialogCount;
extern const IconImage ProgramIcon;
extern const ApplicationManifest ProgramManifest;
extern const VersionInformation ProgramVersionInformation;

// The dialog whose name equals `name` ignoring ASCII case, or null.
const DialogTemplate* FindDialogTemplate(const char* name);

}  // namespace sfx
