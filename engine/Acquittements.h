#pragma once
// Acknowledgement handling: the fourth worker hands each queued "Traitement
// terminé", with the address it came from, to TableurSupprimerTraitement,
// which closes the acknowledged detail row on this (source) computer.

namespace engine {

// One tick of Timer_04_Source_SupprimerTraitement.
void Timer_04_Source_SupprimerTraitement_Timer();

// Hands over every acknowledgement queued so far, oldest first (detail
// dispatch calls it before it expires any row).
void TraiterAcquittementsEnAttente();

} // namespace engine
