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

// The same list once more, only to count it.
enum class LibraryFunctionCounting : std::size_t {
#define QUARN_LIBRARY_FUNCTION(name, argumentBytes) name,
#include "library_functions.def.h"
#undef QUARN_LIBRARY_FUNCTION
    Count
};
constexpr std::size_t kLibraryFunctionCount = static_cast<std::size_t>(LibraryFunctionCounting::Count);

std::string_view FunctionName(LibraryFunction function);
// The bytes of its arguments as 32-bit stdcall counts them (the def's @N).
std::size_t ArgumentBytes(LibraryFunction function);
// False when no exported function has that name.
bool FunctionByName(std::string_view name, LibraryFunction& function);
