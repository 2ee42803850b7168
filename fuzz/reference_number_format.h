// An independent reference of the two number formats for the fuzz target:
// it starts from printf's decimal digits rather than std::to_chars and
// rounds by decimal arithmetic on whole strings.
#pragma once

#include <string>

std::string ReferenceFixedTwoDecimals(double value, const std::string& separator);
std::string ReferenceGeneral(double value, const std::string& separator);
