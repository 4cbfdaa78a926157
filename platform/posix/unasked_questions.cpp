// What the options left without an answer, for the install pass (QuestionsNobodyAnswers in
// platform.h); RunWithOptions sets it (options.h).
#include "platform/platform.h"
#include "platform/posix/options.h"

namespace sfx {

namespace {

UnaskedQuestions unasked = {};

}  // namespace

void SetUnaskedQuestions(const UnaskedQuestions& questions) { unasked = questions; }

UnaskedQuestions QuestionsNobodyAnswers() { return unasked; }

}  // namespace sfx
