#include "app/run.h"

namespace vorn {

void STANDARDSTOCK(Run& run) { (void)run; }

}  // namespace vorn
