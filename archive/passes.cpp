// The one place that knows which procedures make up each pass.
#include "archive/catalogue.h"
#include "archive/install.h"
#include "archive/outcome.h"

namespace sfx {

namespace {

// Nothing is installed from an archive that a walk of this run found damaged.
bool InstallBegin(WalkContext&) { return !DamageFound(); }

constexpr PassProcedures CataloguePass{CatalogueBegin, CatalogueStep, CatalogueReport};
constexpr PassProcedures InstallPass{InstallBegin, InstallStep, InstallReport};

}  // namespace

const PassProcedures& PassOf(PassMode mode) { return mode == PassMode::CatalogueMode ? CataloguePass : InstallPass; }

}  // namespace sfx
