#pragma once
// What must happen once a change is done on every target: its header closed
// because none of its detail rows is open any more. Parts above the engine
// (a change context that keeps work back until then) register a callback at
// start-up under their own name; registering a name again replaces it.
#include <functional>
#include <string>

namespace engine {

using SurFermetureEntete = std::function<void(const std::string &GUID)>;

// Registers (or replaces, or with an empty callback removes) the callback of a name.
void DefinirSurFermetureEntete(const std::string &nom, SurFermetureEntete rappel);
// Calls every registered callback with the trimmed GUID, in name order.
void SignalerFermetureEntete(const std::string &GUID);

} // namespace engine
