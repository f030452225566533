// How a failed library call is named to the user, in the window's log and on
// the command line alike.
#pragma once

#include <QString>

// "Error Code:" and the result's 32 bits in upper-case hexadecimal, at least four digits.
[[nodiscard]] QString formatErrorCode(int result);

// What a result code of the device library means, in a few words; empty for codes it does not
// define, and for every code of a library that does not declare its codes.
[[nodiscard]] QString libraryErrorMeaning(int result);
