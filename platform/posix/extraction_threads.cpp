// ExtractionThreads (platform.h) and its setting (options.h), apart from the option parsing so
// that the install pass links none of it.
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/options.h"
#include "platform/posix/posix_internal.h"

namespace sfx {

namespace {

// The process entry sets one per core, --threads what it says; a program that runs the
// installer inside itself keeps 1 unless it sets more.
uint32_t extractionThreads = 1;

}  // namespace

uint32_t ExtractionThreads() {
  // Worker threads set modes less the umask: it is read here, on the pass's thread, first.
  ProcessUmask();
  return extractionThreads;
}

void SetExtractionThreads(uint32_t threads) {
  extractionThreads = threads < 1 ? 1 : threads > MaxExtractionThreads ? MaxExtractionThreads : threads;
}

uint32_t DefaultExtractionThreads() {
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  return cores < 1 ? 1 : static_cast<uint32_t>(cores);
}

}  // namespace sfx
