#include "run/run_settings.h"

RunSettings& runSettings() {
  static RunSettings settings;
  return settings;
}
