#include "resources/uLOCsfx.h"

namespace sfx {

const char ErrorCaption[] = "Errore";

}  // namespace sfx
