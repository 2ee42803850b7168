/*
 * Expands the one function list twice, into a table of names and a table of argument sizes. The
 * enumeration comes from the same list, so its values are the tables' indexes.
 */
#include "library_functions.h"

namespace {

constexpr std::string_view kNames[kLibraryFunctionCount] = {
#define QUARN_LIBRARY_FUNCTION(name, argumentBytes) #name,
#include "library_functions.def.h"
#undef QUARN_LIBRARY_FUNCTION
};

constexpr std::size_t kArgumentBytes[kLibraryFunctionCount] = {
#define QUARN_LIBRARY_FUNCTION(name, argumentBytes) argumentBytes,
#include "library_functions.def.h"
#undef QUARN_LIBRARY_FUNCTION
};

}  // namespace

// The value must be an enumerator of the list, since it indexes the table directly.
std::string_view FunctionName(LibraryFunction function) { return kNames[static_cast<std::size_t>(function)]; }

std::size_t ArgumentBytes(LibraryFunction function) { return kArgumentBytes[static_cast<std::size_t>(function)]; }

bool FunctionByName(std::string_view name, LibraryFunction& function) {
    for (std::size_t index = 0; index < kLibraryFunctionCount; ++index) {
        if (kNames[index] == name) {
            function = static_cast<LibraryFunction>(index);
            return true;
        }
    }
    // The output argument keeps its old value.
    return false;
}
