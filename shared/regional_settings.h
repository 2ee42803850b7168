// The user's regional settings, as far as the programs use them.
#pragma once

#include <string>

// The decimal separator of the user's regional settings ("," on a German
// system). Read from the platform on the first call, which StartConsole makes
// when the program starts; later changes of the settings do not count.
const std::string& DecimalSeparator();
