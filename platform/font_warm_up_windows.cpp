// On Windows the toolkit asks the system for its fonts at the first text, and the system keeps
// that list loaded for every program: there is nothing to read ahead, so nothing is started.
#include "platform/font_warm_up.h"

TFontWarmUp::TFontWarmUp() = default;

TFontWarmUp::~TFontWarmUp() = default;
