// Setup dialog (placeholder until implemented: accepts the defaults).
#include "app/setup_dialog.h"

namespace app {

void runSetupDialog() {}

}  // namespace app
