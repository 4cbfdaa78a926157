// The caption of every fixed-text message box.
#pragma once

namespace sfx {

extern const char ErrorCaption[];  // "Errore"

}  // namespace sfx
