// Placeholder until the templates are transcribed.
#include "platform/resource_types.h"

namespace sfx {

const DialogTemplate* const ProgramDialogs[] = {nullptr};
const int ProgramDialogCount = 0;
const IconImage ProgramIcon = {"MAINICON", 1040, {}, {}, {}};

const DialogTemplate* FindDialogTemplate(const char*) { return nullptr; }

}  // namespace sfx
