#include "app/run.h"

namespace vorn {

void CUSTOMERBALANCES(Run& run) { (void)run; }

}  // namespace vorn
