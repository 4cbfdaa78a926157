// The shape of the program's resources: dialog templates and the icon.
//
// The shell defines the one set of resources (shell/resources.cpp). The POSIX backend builds its
// dialogs from these tables; the Windows resource script is generated from the same tables, so
// both stubs show the same dialogs. Positions and sizes are dialog units; styles are the Win32
// style bits; texts are UTF-8 (the Windows script carries them as UTF-16).
#pragma once

#include <cstdint>

namespace sfx {

enum class ControlClass { Button, Edit, Static, ListBox };

// One control, in template order (which is also the tab order).
struct ControlTemplate {
  int id;
  ControlClass controlClass;
  const char* text;  // "" when the template has none
  int x, y, cx, cy;
  uint32_t style;
  uint32_t exStyle;
};

struct DialogTemplate {
  const char* name;  // "MAINDIALOG", "PASSWD", "FILEEXIST"; looked up without regard to case
  const char* caption;
  int x, y, cx, cy;
  uint32_t style;
  uint32_t exStyle;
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

// Defined by the shell.
extern const DialogTemplate* const ProgramDialogs[];
extern const int ProgramDialogCount;
extern const IconImage ProgramIcon;

// The dialog whose name equals `name` ignoring ASCII case, or null.
const DialogTemplate* FindDialogTemplate(const char* name);

}  // namespace sfx
