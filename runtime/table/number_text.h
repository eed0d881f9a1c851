// The text of a number as a field stores it, quickly, for the plain cases that
// are nearly all of them: roundedText(n, decimals) without its search for the
// number's shortest decimal form.
#pragma once

#include <cstddef>

namespace vorn {

// Writes roundedText(n, decimals) into `out` (room for 40 characters) and returns
// its length, when n * 10^decimals is finite, below 10^15 in size and not so near
// a half that the rounding rule's reading of n decides it. Returns 0, having
// written nothing meaningful, when roundedText must decide.
size_t quickNumberText(double n, int decimals, char* out);

}  // namespace vorn
