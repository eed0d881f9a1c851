#include "app/run.h"

namespace vorn {

void MERCHANDISE(Run& run) { (void)run; }

}  // namespace vorn
