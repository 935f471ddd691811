#pragma once
// Station-validity masks: the full form (20 "O"/"N") and its compact forms
// of 5 and 10 characters. Interim home until the foundation's own land.
#include <string>

namespace codec::masques {

std::string StationValidite_05_To_20(const std::string &code);
std::string StationValidite_10_To_20(const std::string &code);
std::string StationValidite_20_To_05_Chaine(const std::string &mask);
std::string StationValidite_20_To_10_Chaine(const std::string &mask);

} // namespace codec::masques
