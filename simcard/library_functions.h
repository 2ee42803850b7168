// The functions the library exports, by number, so that the card can count
// the uses of each and a scenario can name them. The list is
// library_functions.def.h.
#pragma once

#include <cstddef>
#include <string_view>

enum class LibraryFunction {
#define QUARN_LIBRARY_FUNCTION(name, argumentBytes) name,
#include "library_functions.def.h"
#undef QUARN_LIBRARY_FUNCTION
};

constexpr std::size_t kLibraryFunctionCount = 0
#define QUARN_LIBRARY_FUNCTION(name, argumentBytes) +1
#include "library_functions.def.h"
#undef QUARN_LIBRARY_FUNCTION
    ;

std::string_view FunctionName(LibraryFunction function);
// The bytes of its arguments as 32-bit stdcall counts them (the def's @N).
std::size_t ArgumentBytes(LibraryFunction function);
// False when no exported function has that name.
bool FunctionByName(std::string_view name, LibraryFunction& function);
