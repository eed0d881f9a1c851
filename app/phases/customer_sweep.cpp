#include "app/run.h"

namespace vorn {

void CUSTOMERSWEEP(Run& run) { (void)run; }

}  // namespace vorn
