// Reading fontconfig's configuration beside the toolkit's start, on Linux and the other POSIX
// desktops.
#include "platform/font_warm_up.h"

#include <dlfcn.h>

namespace {

// Reads fontconfig's configuration, which the toolkit's font support would otherwise read at the
// first text it measures. fontconfig comes into the process with that support, so it is looked
// up rather than linked. Should reading fail, the toolkit meets the failure itself and reports it.
void ReadFontConfiguration() {
  using Initialise = int (*)();
  if (auto initialise = reinterpret_cast<Initialise>(dlsym(RTLD_DEFAULT, "FcInit"))) {
    initialise();
  }
}

}  // namespace

TFontWarmUp::TFontWarmUp() : FWarming(ReadFontConfiguration) {}

TFontWarmUp::~TFontWarmUp() {
  FWarming.join();
}
